// The account server's replies (user information, sign-in or register, SMS code, debug-log
// report), read on any bytes as the requests read them, without a fault or an exception escaping.
#include <cstdint>
#include <map>
#include <string>

#include "common/CurlHttp.h"
#include "online/AccountApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string body = Utf8ToAnsi(raw);  // as the account requests receive it

  std::wstring errInfo, errMsg;
  std::map<std::string, std::string> serviceKeys;
  ReadUserInfoReply(body, errInfo, errMsg, serviceKeys);
  ReadResultReply(body, errInfo, errMsg);
  ReadDebugLogReply(raw);
  return 0;
}
