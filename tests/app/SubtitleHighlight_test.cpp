// The subtitle highlight without a screen: which segment a position is in, and where its text
// is found from the search position (digit forms, case, segments that are not found).
#include "app/SubtitleHighlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/SrtEntry.h"

namespace {

using Selection = CSubtitleHighlight::Selection;

TEST(ConvertChineseDigit, OnlyALoneDigitCharacterBecomesItsNumber) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"一", L"1"},      {L"二", L"2"},  {L"三", L"3"},  {L"四", L"4"},
      {L"五", L"5"},      {L"六", L"6"},  {L"七", L"7"},  {L"八", L"8"},
      {L"九", L"9"},      {L"十", L"十"}, {L"零", L"零"}, {L"一二", L"一二"},
      {L"三点", L"三点"}, {L"", L""},     {L"5", L"5"},   {L"a", L"a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertChineseDigit(in), out);
}

TEST(PlayPositionToTicks, SecondsBecomeHundredNanosecondUnitsAndOddValuesZero) {
  EXPECT_EQ(PlayPositionToTicks(1.5), 15000000);
  EXPECT_EQ(PlayPositionToTicks(0.00000019), 1);  // truncated
  for (double odd : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
    EXPECT_EQ(PlayPositionToTicks(odd), 0) << odd;
}

struct SearchCase {
  const char* name;
  std::wstring text;
  int from;  // the search position before the step
  std::wstring key;
  int selectionEnd;  // the box's selection end at the step (-1: none)
  std::optional<Selection> expected;
  int positionAfter;
};

TEST(SubtitleHighlight, SearchFindsTheKeyFromTheSearchPosition) {
  const std::vector<SearchCase> cases = {
      {"plain key selects its characters", L"我们今天开会", 0, L"今天", -1, Selection{2, 4}, 4},
      {"search begins at the position", L"好的好的好的", 2, L"好的", -1, Selection{2, 4}, 4},
      {"the box's caret moves the search", L"好的好的好的", 0, L"好的", 3, Selection{4, 6}, 6},
      {"digit form near wins over the character far ahead", L"xxxx3yyyyyyy三", 0, L"三", -1,
       Selection{4, 5}, 5},
      {"character far ahead taken when its digit is not there", L"abcdefghijkl五", 0, L"五", -1,
       Selection{12, 13}, 13},
      {"digit form ten or more ahead leaves the character", L"abcdefghij3xxxx三", 0, L"三", -1,
       Selection{15, 16}, 16},
      {"character within ten needs no digit form", L"abcdefghij三", 0, L"三", -1, Selection{10, 11},
       11},
      {"non-digit key far ahead is not highlighted", L"abcdefghijklmnophello", 0, L"hello", -1,
       std::nullopt, 0},
      {"Latin key matches regardless of case", L"He said HELLO World", 0, L"hello", -1,
       Selection{8, 13}, 13},
      {"Latin key in capitals matches lower case", L"say hello", 0, L"Hello", -1, Selection{4, 9},
       9},
      {"key without letters is matched exactly", L"ÄÖ äö", 0, L"äö", -1, Selection{3, 5}, 5},
      {"key not found leaves the position", L"nothing here", 4, L"missing", -1, std::nullopt, 4},
      {"position past the text finds nothing", L"abc", 0, L"abc", 10, std::nullopt, 10},
      {"key before the position is not found", L"hello world", 6, L"hello", -1, std::nullopt, 6},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSubtitleHighlight h;
    // Reach the starting position through the box's selection, as the window does.
    h.Search(L"\x1", L"", c.from);
    ASSERT_EQ(h.SearchPosition(), c.from);
    EXPECT_EQ(h.Search(c.key, c.text, c.selectionEnd), c.expected);
    EXPECT_EQ(h.SearchPosition(), c.positionAfter);
  }
}

TEST(SubtitleHighlight, EachSegmentIsEnteredOnceAndAnUnfoundOneIsNotSearchedAgain) {
  std::vector<SrtEntry> list = {SrtEntry(1, 10000000, 20000000, L"alpha"),
                                SrtEntry(2, 20000001, 30000000, L"gamma"),
                                SrtEntry(3, 30000001, 40000000, L"beta")};
  int lookups = 0;
  auto lookup = [&](int64_t at, std::wstring& text) {
    ++lookups;
    int i = FindSrtEntryAt(list, at);
    if (i >= 0) text = list[i].text;
    return i;
  };
  const std::wstring text = L"alpha beta";
  CSubtitleHighlight h;
  h.Reset();
  EXPECT_EQ(h.LastSegment(), -1);
  std::wstring key;
  // At 0 nothing is looked up; before the first segment nothing is entered.
  EXPECT_FALSE(h.EnterSegment(0, lookup, key));
  EXPECT_EQ(lookups, 0);
  EXPECT_FALSE(h.EnterSegment(5000000, lookup, key));

  ASSERT_TRUE(h.EnterSegment(15000000, lookup, key));
  EXPECT_EQ(key, L"alpha");
  EXPECT_EQ(h.Search(key, text, -1), (Selection{0, 5}));
  EXPECT_FALSE(h.EnterSegment(16000000, lookup, key));  // same segment: no new search

  ASSERT_TRUE(h.EnterSegment(25000000, lookup, key));  // "gamma" is not in the text
  EXPECT_EQ(h.Search(key, text, -1), std::nullopt);
  EXPECT_FALSE(h.EnterSegment(26000000, lookup, key));  // ... and not searched again
  EXPECT_EQ(h.LastSegment(), 1);

  ASSERT_TRUE(h.EnterSegment(35000000, lookup, key));  // the next one from the same place
  EXPECT_EQ(h.Search(key, text, -1), (Selection{6, 10}));

  h.Reset();
  EXPECT_EQ(h.SearchPosition(), 0);
  EXPECT_EQ(h.LastSegment(), -1);
  EXPECT_TRUE(h.EnterSegment(15000000, lookup, key));  // a new playback starts over
}

}  // namespace
