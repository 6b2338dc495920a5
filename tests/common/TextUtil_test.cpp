/*
 * Converts fixed strings both ways and compares them with literals, including null, embedded NUL
 * and malformed input.
 */
#include "common/TextUtil.h"

#include <gtest/gtest.h>

#include <memory>

TEST(TextUtil, Utf8AndWideRoundTripUpToTheFirstNul) {
  EXPECT_EQ(Utf8ToWide("a\xE8\xAF\xAD\xF0\x9F\x98\x80"), L"a\u8bed\U0001F600");
  EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(WideToUtf8String(std::wstring(L"ab\0cd", 5)), "ab");
  std::unique_ptr<char[]> owned(WideToUtf8Alloc(L"\u00e9t\u00e9"));
  EXPECT_STREQ(owned.get(), "\xC3\xA9t\xC3\xA9");
}

TEST(TextUtil, UrlEscapeRoundTrips) {
  EXPECT_EQ(UrlEscape(L"a b/\u00e9~"), L"a%20b%2F%C3%A9~");
  EXPECT_EQ(UrlUnescape(L"a%20b%2F%C3%A9~%zz"), L"a b/\u00e9~%zz");
  // Input this long comes back empty, not cut short.
  EXPECT_EQ(UrlEscape(std::wstring(9000, L'a')), L"");
}
