#pragma once
// The store SDK's two JSON texts: the sign-in status it reports and the settings it is given.
#include <cstddef>
#include <string>

namespace kq {

struct LoginStatus {
  bool signedIn = false;
  std::string token;
};

// Parses at most `size` bytes of the buffer (up to its first NUL). "loginInfo"."loginstatus"
// counts as signed in when true, a nonzero number, a text, an array or an object.
bool ParseLoginStatus(const char* buffer, size_t size, LoginStatus& status);

// {"appid","key","mchId"} from the callback, as jsoncpp's styled writer writes it; empty
// members without a callback.
std::string BuildSdkSettings();

}  // namespace kq
