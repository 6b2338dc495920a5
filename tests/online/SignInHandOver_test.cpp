/*
 * Runs the parser of the text a sign-in page hands over through a table of inputs, each with the
 * page it came from. Text that isn't a JSON object is told apart from a well-formed object that is
 * refused, and an accepted one fills in the account, nickname, picture address and login type.
 */
#include "online/SignInHandOver.h"

#include <gtest/gtest.h>

// The login type follows from the page, 2 for QQ and 3 for WeChat, not from the reply. Types are
// strict: a result of "1" as text, a numeric id or a numeric headurl is refused, although a
// missing headurl is fine. A line break inside the id is refused too.
TEST(SignInHandOver, Table) {
  struct Case {
    const wchar_t* text;
    SignInPage page;
    HandOverResult result;
    const wchar_t* account;
    const wchar_t* nickname;
    const char* headUrl;
    int loginType;
  } cases[] = {
      {L"", SignInPage::WeChat, HandOverResult::NotAHandOver, L"", L"", "", 0},
      {L"result=1", SignInPage::WeChat, HandOverResult::NotAHandOver, L"", L"", "", 0},
      {L"{not json", SignInPage::WeChat, HandOverResult::NotAHandOver, L"", L"", "", 0},
      {L"{\"result\":0,\"unionid\":\"u\"}", SignInPage::WeChat, HandOverResult::Refused, L"", L"",
       "", 0},
      {L"{\"result\":\"1\",\"unionid\":\"u\"}", SignInPage::WeChat, HandOverResult::Refused, L"",
       L"", "", 0},
      {L"{\"result\":1,\"openid\":\"q1\",\"nickname\":\"小明\",\"headurl\":\"https://h/a.png\"}",
       SignInPage::QQ, HandOverResult::Accepted, L"q1", L"小明", "https://h/a.png", 2},
      {L"{\"result\":1,\"unionid\":\"w1\",\"nickname\":\"<b>&\"}", SignInPage::WeChat,
       HandOverResult::Accepted, L"w1", L"<b>&", "", 3},
      {L"{\"result\":1,\"unionid\":\"w1\",\"nickname\":\"\"}", SignInPage::WeChat,
       HandOverResult::Accepted, L"w1", L"", "", 3},
      // The page's own id member only: a QQ reply does not sign in through the WeChat page.
      {L"{\"result\":1,\"openid\":\"q1\"}", SignInPage::WeChat, HandOverResult::Refused, L"", L"",
       "", 0},
      {L"{\"result\":1,\"unionid\":\"\"}", SignInPage::WeChat, HandOverResult::Refused, L"", L"",
       "", 0},
      {L"{\"result\":1,\"unionid\":7}", SignInPage::WeChat, HandOverResult::Refused, L"", L"", "",
       0},
      {L"{\"result\":1,\"unionid\":\"w1\",\"headurl\":5}", SignInPage::WeChat,
       HandOverResult::Refused, L"", L"", "", 0},
      {L"{\"result\":1,\"unionid\":\"w\\n1\"}", SignInPage::WeChat, HandOverResult::Refused, L"",
       L"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.page) << " " << c.headUrl);
    // A fresh object for each case lets the checks below show that a refused hand-over leaves
    // every field empty, even when the reply held a usable id.
    SignInHandOver out;
    EXPECT_EQ(ParseSignInHandOver(c.text, c.page, out), c.result);
    EXPECT_EQ(out.account, c.account);
    EXPECT_EQ(out.nickname, c.nickname);
    EXPECT_EQ(out.headUrl, c.headUrl);
    EXPECT_EQ(out.loginType, c.loginType);
  }
}
