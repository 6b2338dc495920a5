/*
 * Checks the subtitle map in two steps: first Utf16Less on single pairs of keys, including the
 * strictness a map order needs (x is not less than x), then a map in which a second Set replaces a
 * key's list.
 */
#include "app/SubtitleMap.h"

#include <gtest/gtest.h>

TEST(SubtitleMap, KeysOrderByUtf16CodeUnits) {
  Utf16Less less;
  // Beyond the BMP a character starts with a lead surrogate (0xD800..), below U+E000..U+FFFF.
  EXPECT_TRUE(less(L"\U0001F600", L"\uE000"));
  EXPECT_FALSE(less(L"\uE000", L"\U0001F600"));
  EXPECT_TRUE(less(L"a", L"b"));
  EXPECT_TRUE(less(L"ab", L"abc"));
  EXPECT_TRUE(less(L"\U0001F600", L"\U0001F601"));
  EXPECT_FALSE(less(L"x", L"x"));

  CSubtitleMap map;
  map.Set(L"/a.mp3", {SrtEntry(1, 0, 10, L"one")});
  map.Set(L"/a.mp3", {SrtEntry(1, 0, 10, L"two"), SrtEntry(2, 10, 20, L"three")});
  ASSERT_TRUE(map.Find(L"/a.mp3"));
  EXPECT_EQ(map.Find(L"/a.mp3")->size(), 2u);
  EXPECT_FALSE(map.Find(L"/b.mp3"));
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
}
