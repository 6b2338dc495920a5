#pragma once
// The JSON text a sign-in page (WeChat QR page, QQ page) hands to the program:
//   {"result":1, "unionid"|"openid":"<id>", "nickname":"<name>", "headurl":"<address>"}
#include <string>

enum class SignInPage { QQ, WeChat };

struct SignInHandOver {
  std::wstring account;   // "openid" (QQ) or "unionid" (WeChat)
  std::wstring nickname;  // may be empty
  std::string headUrl;    // empty when missing
  int loginType = 0;      // 2 QQ, 3 WeChat
};

enum class HandOverResult {
  NotAHandOver,  // empty, not starting with "{", or not JSON: nothing to say
  Refused,       // "result" is not 1, or the members have the wrong kinds: authorisation failed
  Accepted,
};

HandOverResult ParseSignInHandOver(const std::wstring& text, SignInPage page, SignInHandOver& out);
