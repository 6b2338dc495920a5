#include "platform/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripsEveryPlane) {
  const std::wstring wide = L"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(text::ToUtf8(wide), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(text::FromUtf8(text::ToUtf8(wide)), wide);
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"a\xFFz", L"a\uFFFDz"},
      {"\xC3", L"\uFFFD"},                        // truncated
      {"\xC0\xAF", L"\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80x", L"\uFFFD\uFFFD\uFFFDx"},  // encoded surrogate
      {"\xE4\xB8z", L"\uFFFDz"},                  // cut inside a sequence
  };
  for (const auto& c : cases) EXPECT_EQ(text::FromUtf8(c.in), c.out) << c.in;
}

TEST(Text, Utf16LeUsesSurrogatePairsAndRepairsBrokenInput) {
  EXPECT_EQ(text::ToUtf16LE(L"A\U0001F600"), std::string("A\0\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(text::FromUtf16LE(std::string("A\0\x3D\xD8\x00\xDE", 6)), L"A\U0001F600");
  EXPECT_EQ(text::FromUtf16LE(std::string("\x3D\xD8"
                                          "A\0",
                                          4)),
            L"\uFFFDA");
  EXPECT_EQ(text::FromUtf16LE(std::string("A\0B", 3)), L"A\uFFFD");
}
