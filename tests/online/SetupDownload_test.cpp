/*
 * Checks the pure helpers behind the update download: the changelog text built from the server's
 * JSON reply, the version comparison that decides which entries belong in it, and the rounded
 * progress percentage. No network or files are needed, because each helper gets its input as
 * arguments. A damaged reply is expected to cost only the entries from the damage onward, or the
 * whole text if it can't be parsed.
 */
#include "online/SetupDownload.h"

#include <gtest/gtest.h>

namespace {

// Every case runs against installed version 1.0.9. An entry is "- version (date)", a line break,
// then its content lines joined by line breaks; two line breaks separate entries. So 2.0 without
// content ends in one break and the separator adds two, which gives the three before "- 1.1".
TEST(Changelog, EntriesNewerThanTheInstalledVersion) {
  const struct {
    const char* name;
    std::string reply;
    std::wstring text;
  } cases[] = {
      {"first entry not newer",
       R"([{"version":"1.0.0","date":"d0","content":["old"]},)"
       R"({"version":"1.0.10","date":"2026-12-01","content":["Faster","Better"]}])",
       L"- 1.0.10 (2026-12-01)\r\nFaster\r\nBetter"},
      {"two newer without content",
       R"([{"version":"2.0","date":"a"},{"version":"1.1","date":"b"}])",
       L"- 2.0 (a)\r\n\r\n\r\n- 1.1 (b)\r\n"},
      {"not an array", R"({"version":"2.0","date":"a"})", L""},
      {"first byte not [", R"( [{"version":"2.0","date":"a"}])", L""},
      {"malformed", R"([{"version":"2.0")", L""},
      // Deeper than the JSON reader's stack limit, which it reports by throwing.
      {"nested too deep", std::string(1100, '[') + std::string(1100, ']'), L""},
      {"bad element midway ends the list",
       R"([{"version":"2.0","date":"a","content":["x"]},7,{"version":"3.0","date":"c"}])",
       L"- 2.0 (a)\r\nx"},
      {"version of the wrong type ends the list",
       R"([{"version":"2.0","date":"a"},{"version":["3.0"],"date":"c"}])", L"- 2.0 (a)\r\n"},
      {"content line of the wrong type ends the list",
       R"([{"version":"2.0","date":"a","content":["x",{"y":1},"z"]},{"version":"3.0","date":"c"}])",
       L"- 2.0 (a)\r\nx"},
      {"UTF-8 text and content that is not an array",
       R"([{"version":"1.2","date":"十二月","content":["更快"]},{"version":"1.3","date":"e","content":"x"}])",
       L"- 1.2 (十二月)\r\n更快\r\n\r\n- 1.3 (e)\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildChangelog(c.reply, L"1.0.9"), c.text) << c.name;
}

TEST(Changelog, VersionsCompareAsDottedNumbers) {
  EXPECT_TRUE(IsVersionNewer(L"1.0.10", L"1.0.9"));
  EXPECT_FALSE(IsVersionNewer(L"1.0.9", L"1.0.10"));
  // The first differing field decides: 1 beats 0 in the second place, so the 99 after it no longer
  // counts.
  EXPECT_TRUE(IsVersionNewer(L"1.1", L"1.0.99"));
  EXPECT_FALSE(IsVersionNewer(L"1.0", L"1.0.0"));
  EXPECT_TRUE(IsVersionNewer(L"1.0", L""));
}

// Halves round up: 1 of 200 is 0.5% and gives 1, while 1 of 201 is just below and gives 0. So 100
// can appear before the last byte, as with 199 of 200. A total of zero gives 0 instead of a
// division by zero, and the sizes in GiB need 64-bit arithmetic.
TEST(DownloadPercent, RoundsToTheNearestWholePercent) {
  const struct {
    uint64_t done, total;
    int percent;
  } cases[] = {{0, 100, 0},
               {1, 200, 1},
               {1, 201, 0},
               {199, 200, 100},
               {100, 100, 100},
               {0, 0, 0},
               {5ull << 30, 10ull << 30, 50},
               {(9ull << 30) - 1, 9ull << 30, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(DownloadPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
