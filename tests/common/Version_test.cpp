/*
 * Checks version texts in three ways: numbers formatted with and without the dot, the program's
 * own version against the one the build declares, and the order of two texts. Tables hold the
 * inputs next to the expected results.
 */
#include "common/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
  // The project's version ("2.1.5") as the build declares it, read apart from the program.
  const std::string project = TEST_PROJECT_VERSION;
  const size_t first = project.find('.'), second = project.find('.', first + 1);
  // If there is no dot at all, first is npos, first + 1 wraps to 0 and the second search fails
  // too, so this one check covers both.
  ASSERT_NE(second, std::string::npos) << project;
  const std::string major = project.substr(0, first);
  const std::string minorAndBuild =
      project.substr(first + 1, second - first - 1) + project.substr(second + 1);
  // For "2.1.5", first is 1 and second is 3, so minorAndBuild is "15", dotted "2.15" and plain
  // "215".
  const std::string dotted = major + "." + minorAndBuild;
  EXPECT_EQ(GetAppVersion2(), std::wstring(dotted.begin(), dotted.end()));
  const std::string plain = major + minorAndBuild;
  EXPECT_EQ(GetAppVersion(), std::wstring(plain.begin(), plain.end()));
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
    // Reduces r to -1, 0 or 1, so only its sign has to match.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}
