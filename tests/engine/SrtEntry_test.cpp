/*
 * Checks subtitle entries and their helpers against tables of exact results: time texts, entries
 * appended from JSON word timings, UTF-8 decoding and the lookup of the entry at a position. Times
 * are 64-bit counts of 100-ns units throughout, and an appended entry ends at its offset plus its
 * duration. The tests share no state; those that need a list build their own, because appending
 * keeps what the list holds and numbers on from its size.
 */
#include "engine/SrtEntry.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 10000;  // 100-ns units per millisecond

TEST(SrtEntryTest, FormatTimeTable) {
  // 12345678900 units are 1234567 whole milliseconds, which is 20 min 34 s 567 ms. Hours grow past
  // two digits instead of wrapping at 100, and a negative time reads as zero.
  const struct {
    int64_t value;
    const wchar_t* text;
  } cases[] = {
      {0, L"00:00:00,000"},
      {5 * kMs, L"00:00:00,005"},
      {500 * kMs, L"00:00:00,500"},
      {5 * kMs + 9999, L"00:00:00,005"},  // sub-millisecond part is cut, not rounded
      {12345678900, L"00:20:34,567"},
      {(10LL * 3600 * 1000 + 5) * kMs, L"10:00:00,005"},
      {100LL * 3600 * 1000 * kMs, L"100:00:00,000"},
      {(59LL * 60 + 59) * 1000 * kMs + 999 * kMs, L"00:59:59,999"},
      {-1, L"00:00:00,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(SrtEntry::FormatTime(c.value), c.text) << c.value;
}

TEST(SrtEntryTest, ConstructorBuildsTimeTextsAndCopyTakesAllFields) {
  SrtEntry e(3, 0, 5000000, L"word");
  EXPECT_EQ(e.startText, L"00:00:00,000");
  EXPECT_EQ(e.endText, L"00:00:00,500");

  // Each field starts with another value, so one that CopyFrom left out would show.
  SrtEntry copy(9, 1, 2, L"other");
  copy.CopyFrom(e);
  EXPECT_EQ(copy.index, 3);
  EXPECT_EQ(copy.start, 0);
  EXPECT_EQ(copy.end, 5000000);
  EXPECT_EQ(copy.startText, e.startText);
  EXPECT_EQ(copy.endText, e.endText);
  EXPECT_EQ(copy.text, L"word");
}

TEST(SrtEntryTest, AppendNumbersOnFromTheListSize) {
  const char* timings =
      R"([{"Word":"one","Offset":0,"Duration":5000000},)"
      R"({"Word":"\u4f60\u597d","Offset":5000000,"Duration":2500000,"Extra":true},)"
      R"({"Word":"three","Offset":12345678900,"Duration":10000}])";
  std::vector<SrtEntry> list;
  ASSERT_EQ(AppendSrtFromWordTimings(list, timings), 3);
  // The return value counts the entries this call added, not the size of the list.
  ASSERT_EQ(AppendSrtFromWordTimings(list, timings), 3);
  ASSERT_EQ(list.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i].index, i + 1);
  EXPECT_EQ(list[1].text, L"\u4f60\u597d");
  EXPECT_EQ(list[1].start, 5000000);
  EXPECT_EQ(list[1].end, 7500000);
  EXPECT_EQ(list[2].startText, L"00:20:34,567");
  EXPECT_EQ(list[2].endText, L"00:20:34,568");
}

TEST(SrtEntryTest, AppendRejectsBadTimings) {
  // A bad element makes the call return 0, but the entries read before it stay in the list; kept
  // is their number. In the last row offset plus duration would overflow 64 bits, so that entry is
  // refused.
  const struct {
    const char* timings;
    size_t kept;
  } cases[] = {
      {"", 0},
      {"[]", 0},
      {"not json", 0},
      {R"({"Word":"a","Offset":0,"Duration":1})", 0},
      {R"([{"Word":"a","Offset":0,"Duration":1},{"Word":"b","Offset":1,"Duration":1},)"
       R"({"Word":"c","Offset":"2","Duration":1}])",
       2},
      {R"([{"Word":"a","Offset":0,"Duration":1},{"Word":{},"Offset":1,"Duration":1}])", 1},
      {R"([{"Word":"a","Offset":0,"Duration":1}, 7])", 1},
      {R"([{"Word":"a","Offset":9223372036854775807,"Duration":1}])", 0},
  };
  for (const auto& c : cases) {
    std::vector<SrtEntry> list;
    EXPECT_EQ(AppendSrtFromWordTimings(list, c.timings), 0) << c.timings;
    EXPECT_EQ(list.size(), c.kept) << c.timings;
  }
  // Nesting 5000 levels deep must also end in a plain 0, not in an exception or an exhausted
  // stack.
  std::vector<SrtEntry> list;
  EXPECT_EQ(AppendSrtFromWordTimings(list, std::string(5000, '[') + std::string(5000, ']')), 0);
}

TEST(SrtEntryTest, AppendReadsMissingFieldsAsEmpty) {
  std::vector<SrtEntry> list;
  ASSERT_EQ(AppendSrtFromWordTimings(list, R"([{"Offset":20000000}])"), 1);
  EXPECT_EQ(list[0].text, L"");
  EXPECT_EQ(list[0].start, 20000000);
  EXPECT_EQ(list[0].end, 20000000);
}

TEST(SrtEntryTest, Utf8Decoding) {
  EXPECT_EQ(Utf8BytesToCStringW(nullptr, 5), L"");
  EXPECT_EQ(Utf8BytesToCStringW("abc", 0), L"");
  EXPECT_EQ(Utf8BytesToCStringW("abc", -1), L"");
  EXPECT_EQ(Utf8BytesToCStringW("\xe4\xbd\xa0\xe5\xa5\xbd", 6), L"\u4f60\u597d");
  EXPECT_EQ(Utf8BytesToCStringW(std::string_view("ab\0cd", 5)), L"ab");
  // One bad byte costs one character, not the whole text.
  EXPECT_EQ(Utf8BytesToCStringW("ok\xff!", 4), L"ok\ufffd!");
}

TEST(SrtEntryTest, FindEntryTable) {
  std::vector<SrtEntry> list = {SrtEntry(1, 100, 200, L"a"), SrtEntry(2, 200, 300, L"b"),
                                SrtEntry(3, 250, 400, L"c"), SrtEntry(4, 500, 600, L"d")};
  // Both ends of an entry count as inside, and the first match in list order wins: 200 ends entry
  // 0 and starts entry 1, so it gives 0.
  const struct {
    int64_t position;
    int found;
  } cases[] = {{99, -1}, {100, 0},  {200, 0}, {201, 1}, {260, 1},
               {350, 2}, {450, -1}, {600, 3}, {601, -1}};
  for (const auto& c : cases) EXPECT_EQ(FindSrtEntryAt(list, c.position), c.found) << c.position;
  EXPECT_EQ(FindSrtEntryAt({}, 0), -1);
}

}  // namespace
