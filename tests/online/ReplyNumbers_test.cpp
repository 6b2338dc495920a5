// The online parsers of outside JSON (the sign-in page's hand-over, the account server's
// replies) with odd values in their numeric members: each is the parser's ordinary failure,
// never an exception (which nothing above them catches).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "online/AccountApi.h"
#include "online/SignInHandOver.h"
#include "platform/text.h"
#include "support/OddJsonNumbers.h"

namespace {

bool HandOver(const std::string& reply, SignInPage page) {
  SignInHandOver out;
  return ParseSignInHandOver(text::FromUtf8(reply), page, out) == HandOverResult::Accepted;
}

TEST(ReplyNumbers, OddNumbersAreEachParsersOrdinaryFailure) {
  const testsupport::ReplyParser parsers[] = {
      {"QQ hand-over result", R"({"result":@,"openid":"X","nickname":"n"})", "1", false,
       [](const std::string& r) { return HandOver(r, SignInPage::QQ); }},
      {"WeChat hand-over result", R"({"result":@,"unionid":"X"})", "1", false,
       [](const std::string& r) { return HandOver(r, SignInPage::WeChat); }},
      {"user information result", R"({"result":@,"logout":0})", "1", false,
       [](const std::string& r) {
         std::wstring info, message;
         std::map<std::string, std::string> keys;
         return ReadUserInfoReply(r, info, message, keys);
       }},
      {"user information logout", R"({"result":1,"logout":@})", "0", false,
       [](const std::string& r) {
         std::wstring info, message;
         std::map<std::string, std::string> keys;
         return ReadUserInfoReply(r, info, message, keys);
       }},
      {"plain result", R"({"result":@,"errInfo":"E"})", "1", false,
       [](const std::string& r) {
         std::wstring info, message;
         return ReadResultReply(r, info, message);
       }},
      {"debug-log code", R"({"code":@})", "1", false,
       [](const std::string& r) { return ReadDebugLogReply(r); }},
  };
  for (const auto& parser : parsers) testsupport::ExpectOddNumbersRefused(parser);
}

}  // namespace
