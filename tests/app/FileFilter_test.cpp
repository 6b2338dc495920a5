/*
 * Checks how a filter string of description and pattern pairs is split into entries, and how file
 * names are matched against an entry or a single wildcard pattern. The matching test uses an entry
 * taken from the parser, so it depends on the splitting being right.
 */
#include "app/FileFilter.h"

#include <gtest/gtest.h>

namespace {

// The last \0 and the literal's own terminator form the empty entry that ends the list. The
// semicolon after the final pattern must not add a sixth, empty one.
const wchar_t kFilters[] =
    L"音频(MP3/WAV/PCM/AMR/M4A)\0*.mp3;*.wav;*.pcm;*.amr;*.m4a;\0"
    L"视频(MP4/AVI/MKV/WMV/MOV)\0*.mp4;*.avi;*.mkv;*.wmv;*.mov;\0";

TEST(FileFilter, ParsesPairsUpToTheEmptyEntry) {
  auto entries = ParseFileFilter(kFilters);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].description, L"音频(MP3/WAV/PCM/AMR/M4A)");
  EXPECT_EQ(entries[0].patterns,
            (std::vector<std::wstring>{L"*.mp3", L"*.wav", L"*.pcm", L"*.amr", L"*.m4a"}));
  EXPECT_EQ(entries[1].patterns.size(), 5u);
  EXPECT_TRUE(ParseFileFilter(L"\0").empty());
  EXPECT_TRUE(ParseFileFilter(nullptr).empty());
  EXPECT_TRUE(ParseFileFilter(L"No patterns\0").empty());
}

TEST(FileFilter, MatchesWithoutRegardToCase) {
  auto audio = ParseFileFilter(kFilters)[0];
  struct Case {
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"talk.mp3", true},  {L"TALK.MP3", true}, {L"a.Wav", true},         {L"x.m4A", true},
      {L"talk.mp4", false}, {L"mp3", false},     {L"talk.mp3.txt", false}, {L".mp3", true},
      {L"语音.AMR", true},  {L"a.pcmx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFileFilter(audio, c.name), c.match) << c.name;
}

TEST(FileFilter, GlobWildcards) {
  EXPECT_TRUE(MatchesFilterPattern(L"anything", L"*"));
  EXPECT_TRUE(MatchesFilterPattern(L"", L"*"));
  EXPECT_TRUE(MatchesFilterPattern(L"a.b.c", L"*.c"));
  EXPECT_TRUE(MatchesFilterPattern(L"ab.txt", L"a?.TXT"));
  // ? takes exactly one character: here it uses up the dot, and "txt" is left to face ".txt".
  EXPECT_FALSE(MatchesFilterPattern(L"a.txt", L"a?.txt"));
  EXPECT_TRUE(MatchesFilterPattern(L"rec_01_final.wav", L"rec*fin*.wav"));
  EXPECT_FALSE(MatchesFilterPattern(L"rec_01.wav", L"rec*fin*.wav"));
}

}  // namespace
