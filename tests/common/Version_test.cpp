#include "common/Version.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Version, TextsJoinMinorAndBuildAndDropTheDotForTheServers) {
  struct Case {
    int major, minor, build;
    const wchar_t* plain;
    const wchar_t* dotted;
  } cases[] = {
      {2, 1, 5, L"215", L"2.15"},
      {10, 2, 3, L"1023", L"10.23"},
      {1, 0, 12, L"1012", L"1.012"},
      {0, 0, 0, L"000", L"0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAppVersion(c.major, c.minor, c.build, false), c.plain);
    EXPECT_EQ(FormatAppVersion(c.major, c.minor, c.build, true), c.dotted);
  }
}

TEST(Version, ProgramVersionComesFromTheBuild) {
  const std::wstring dotted = GetAppVersion2();
  ASSERT_EQ(std::count(dotted.begin(), dotted.end(), L'.'), 1);
  std::wstring plain = dotted;
  plain.erase(std::remove(plain.begin(), plain.end(), L'.'), plain.end());
  EXPECT_EQ(GetAppVersion(), plain);
}

TEST(Version, TextsCompareAsDottedNumbers) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } cases[] = {
      {L"1.0.10", L"1.0.9", 1}, {L"1.0.9", L"1.0.10", -1}, {L" 2.1.5\r\n", L"2.1.5", 0},
      {L"2.1", L"2.1.0", 0},    {L"2.1.0.1", L"2.1", 1},   {L"10.0", L"9.99", 1},
      {L"", L"1.0", -1},        {L"", L"\r\n", 0},
  };
  for (const auto& c : cases) {
    int r = CompareVersionText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}
