/*
 * Turns the JSON text from a sign-in page into account data and tells text that is no hand-over at
 * all from a hand-over that is refused; out is written only after every check has passed, so other
 * results leave it untouched.
 */
#include "online/SignInHandOver.h"

#include <json/json.h>

#include "common/JsonFields.h"
#include "platform/text.h"

HandOverResult ParseSignInHandOver(const std::wstring& text, SignInPage page, SignInHandOver& out) {
  if (text.empty() || text[0] != L'{') return HandOverResult::NotAHandOver;
  Json::Value root;
  if (!ParseJsonObject(text::ToUtf8(text), root)) return HandOverResult::NotAHandOver;
  int64_t result = 0;
  if (!ReadJsonInt64(root, "result", result, JsonPresence::Required) || result != 1)
    return HandOverResult::Refused;
  std::string id, nickname, headUrl;
  // An empty id is refused, while an empty nickname or headurl passes.
  if (!ReadJsonText(root, page == SignInPage::QQ ? "openid" : "unionid", id) || id.empty() ||
      !ReadJsonText(root, "nickname", nickname) || !ReadJsonText(root, "headurl", headUrl))
    return HandOverResult::Refused;
  // The id is plain ASCII text; anything else cannot be an account name.
  for (unsigned char c : id)
    if (c < 0x20 || c > 0x7E) return HandOverResult::Refused;
  out.account = text::FromUtf8(id);
  out.nickname = text::FromUtf8(nickname);
  out.headUrl = headUrl;
  out.loginType = page == SignInPage::QQ ? 2 : 3;
  return HandOverResult::Accepted;
}
