#include "online/SignInHandOver.h"

#include <json/json.h>

#include "common/JsonFields.h"
#include "platform/text.h"

HandOverResult ParseSignInHandOver(const std::wstring& text, SignInPage page, SignInHandOver& out) {
  if (text.empty() || text[0] != L'{') return HandOverResult::NotAHandOver;
  Json::Value root;
  if (!ParseJsonObject(text::ToUtf8(text), root)) return HandOverResult::NotAHandOver;
  const Json::Value& result = root["result"];
  if (!result.isIntegral() || result.asLargestInt() != 1) return HandOverResult::Refused;
  const char* idName = page == SignInPage::QQ ? "openid" : "unionid";
  const Json::Value& id = root[idName];
  const Json::Value& nickname = root["nickname"];
  const Json::Value& headUrl = root["headurl"];
  if (!id.isString() || id.asString().empty()) return HandOverResult::Refused;
  if (!nickname.isNull() && !nickname.isString()) return HandOverResult::Refused;
  if (!headUrl.isNull() && !headUrl.isString()) return HandOverResult::Refused;
  // The id is plain ASCII text; anything else cannot be an account name.
  for (unsigned char c : id.asString())
    if (c < 0x20 || c > 0x7E) return HandOverResult::Refused;
  out.account = text::FromUtf8(id.asString());
  out.nickname = nickname.isString() ? text::FromUtf8(nickname.asString()) : L"";
  out.headUrl = headUrl.isString() ? headUrl.asString() : "";
  out.loginType = page == SignInPage::QQ ? 2 : 3;
  return HandOverResult::Accepted;
}
