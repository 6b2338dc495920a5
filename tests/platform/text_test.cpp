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

// Names that are not UTF-8 keep their bytes through the wide strings and still show readably.
TEST(Text, PathBytesRoundTripAndShowReadably) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"/m/\xE4\xB8\xAD.mp3", L"/m/\u4e2d.mp3"},    // valid UTF-8 decodes as usual
      {"/m/\xFF\xFE.mp3", L"/m/\xDCFF\xDCFE.mp3"},  // undecodable bytes, one each
      {"\xE4\xB8z", L"\xDCE4\xDCB8z"},              // cut inside a sequence
      {"\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},      // an encoded surrogate
      {"\xC0\xAF\xF5", L"\xDCC0\xDCAF\xDCF5"},      // overlong, out of range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::FromPathBytes(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(text::ToPathBytes(text::FromPathBytes(c.bytes)), c.bytes) << c.bytes;
  }
  // Every single byte and every byte pair survives the round trip.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string bytes{char(a), char(b), 'x'};
      ASSERT_EQ(text::ToPathBytes(text::FromPathBytes(bytes)), bytes) << a << " " << b;
    }
  EXPECT_EQ(text::ToUtf8(text::FromPathBytes("a\xFF.mp3")), "a\xEF\xBF\xBD.mp3");
}
