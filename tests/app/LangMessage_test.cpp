/*
 * Checks how a message text and its caption are looked up in a packed language file, when the
 * caller's fallback steps in, and how one number or text is formatted into the result. Tests that
 * need a language pack their own "[Message]" section through the fixture before they load
 * anything.
 */
#include "app/LangMessage.h"

#include <gtest/gtest.h>

#include "app/support/PackedLanguage.h"

namespace {

class LangMessageTest : public testing::Test {
 protected:
  void Pack(const std::string& source) { language_.Pack(source); }
  PackedLanguage language_;
};

TEST_F(LangMessageTest, TextCaptionAndFallback) {
  Pack("[Message]\nTitle=提示\nLoginSuccess=登录成功。\n");
  // The last case pins the length limit: a fallback of 300 characters comes back cut to 259.
  struct Case {
    const wchar_t* key;
    std::wstring fallback;
    std::wstring text;
  } cases[] = {
      {L"LoginSuccess", L"", L"登录成功。"},
      {L"LoginSuccess", L"服务器的话", L"登录成功。"},  // the fallback only replaces an empty text
      {L"NoSuchKey", L"", L""},
      {L"NoSuchKey", L"账号不存在", L"账号不存在"},
      {L"NoSuchKey", std::wstring(300, L'x'), std::wstring(259, L'x')},
  };
  for (const Case& c : cases) {
    LangMessageTexts texts = LoadLangMessageTexts(c.key, c.fallback);
    EXPECT_EQ(texts.caption, L"提示") << c.key;
    EXPECT_EQ(texts.text, c.text) << c.key;
  }
}

TEST_F(LangMessageTest, MissingTitleGivesAnEmptyCaption) {
  Pack("[Message]\nLoginSuccess=登录成功。\n");
  LangMessageTexts texts = LoadLangMessageTexts(L"LoginSuccess");
  EXPECT_EQ(texts.caption, L"");
  EXPECT_EQ(texts.text, L"登录成功。");
}

TEST_F(LangMessageTest, NoLanguageFileGivesEmptyTextsOrTheFallback) {
  EXPECT_EQ(LoadLangMessageTexts(L"LoginSuccess").text, L"");
  EXPECT_EQ(LoadLangMessageTexts(L"LoginSuccess", L"备用").text, L"备用");
}

TEST_F(LangMessageTest, FormatsWithOneNumberOrText) {
  // An entry is used as a format only if its conversions suit the argument, %d for the number and
  // %s for the text. Otherwise it comes back untouched, doubled percent signs included: "100%%"
  // turns into "100%" when 5 is formatted, but stays "100%%" for L"5".
  struct Case {
    const char* entry;  // the "Message" entry of MaxBatConv ("" for none)
    const wchar_t* fallback;
    std::wstring withNumber;  // formatted with 5
    std::wstring withText;    // formatted with L"5"
  } cases[] = {
      {"MaxBatConv=每次最多只能转换 %s 个文件，请重新选择。", L"",
       L"每次最多只能转换 %s 个文件，请重新选择。", L"每次最多只能转换 5 个文件，请重新选择。"},
      {"MaxBatConv=每次最多转换 %d 个文件。", L"", L"每次最多转换 5 个文件。",
       L"每次最多转换 %d 个文件。"},
      {"MaxBatConv=最多 %d 个（100%%）", L"", L"最多 5 个（100%）", L"最多 %d 个（100%%）"},
      {"MaxBatConv=%s%s", L"", L"%s%s", L"%s%s"},  // more conversions than arguments
      {"MaxBatConv=没有格式", L"", L"没有格式", L"没有格式"},
      {"", L"最多 %d 个文件", L"最多 5 个文件", L"最多 %d 个文件"},
      {"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    // An empty c.entry leaves only the title, so the key is missing and the fallback serves as the
    // format.
    Pack(std::string("[Message]\nTitle=提示\n") + c.entry + "\n");
    SCOPED_TRACE(c.entry);
    LangMessageTexts number = FormatLangMessageTexts(L"MaxBatConv", 5, c.fallback);
    EXPECT_EQ(number.caption, L"提示");
    EXPECT_EQ(number.text, c.withNumber);
    EXPECT_EQ(FormatLangMessageTexts(L"MaxBatConv", std::wstring(L"5"), c.fallback).text,
              c.withText);
    // A bare literal must be treated as text, with the same result as the std::wstring above.
    EXPECT_EQ(FormatLangMessageTexts(L"MaxBatConv", L"5", c.fallback).text, c.withText);
  }
}

}  // namespace
