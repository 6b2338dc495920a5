/*
 * Pins how newfile creates, finds, saves and names files, with each test working in a
 * ScratchFolder of its own. The create and save calls answer 0 or an errno value, so the tests
 * compare with EEXIST or ENOENT and then read bytes back to see that a refused call left the old
 * content alone. Paths go in as wide strings built on dir.wpath(), while the checks use the narrow
 * dir.file() names of the same folder.
 */
#include "platform/newfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/text.h"
#include "tests/support/ScratchFolder.h"

TEST(NewFile, ATakenNameIsNeverOverwritten) {
  ScratchFolder dir;
  WriteFileBytes(dir.file("a.txt"), "old");
  EXPECT_EQ(newfile::CreateFileExclusive(dir.wpath() + L"/a.txt", "new"), EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "old");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  EXPECT_EQ(newfile::CreateFolderExclusive(dir.wpath() + L"/sub"), EEXIST);
  // The name is held by a file here, not a folder: an entry of either kind blocks the new one.
  EXPECT_EQ(newfile::CreateFolderExclusive(dir.wpath() + L"/a.txt"), EEXIST);
  EXPECT_EQ(newfile::CreateFileExclusive(dir.wpath() + L"/b.txt", "new"), 0);
  EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), "new");
}

TEST(NewFile, FirstFileInSkipsFoldersAndGivesEmptyWithoutFiles) {
  ScratchFolder dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  EXPECT_EQ(newfile::FirstFileIn(dir.wpath()), L"");
  WriteFileBytes(dir.file("only.txt"), "x");
  EXPECT_EQ(newfile::FirstFileIn(dir.wpath()), L"only.txt");
  EXPECT_EQ(newfile::FirstFileIn(dir.wpath() + L"/missing"), L"");
}

TEST(NewFile, SaveFileWholeReplacesInOneStepKeepingTheModeAndLeavesNoTemporaryFile) {
  ScratchFolder dir;
  const std::wstring path = dir.wpath() + L"/subtitles.srt";
  EXPECT_EQ(newfile::SaveFileWhole(path, "first", true), 0);
  // Set by hand between the saves, so the 0600 checked below must come from the file being
  // replaced.
  ASSERT_EQ(::chmod(dir.file("subtitles.srt").c_str(), 0600), 0);
  EXPECT_EQ(newfile::SaveFileWhole(path, "second", true), 0);
  EXPECT_EQ(ReadFileBytes(dir.file("subtitles.srt")), "second");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("subtitles.srt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(newfile::SaveFileWhole(path, "third", false), EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.file("subtitles.srt")), "second");
  EXPECT_EQ(newfile::SaveFileWhole(dir.wpath() + L"/missing/x.srt", "x", true), ENOENT);
  // Counted after the save refused with EEXIST as well, so a leftover of that path would show too.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1) << "a temporary file was left beside the saved one";
}

TEST(NewFile, FitFileNameCutsTheStemAtACharacterBoundary) {
  // The limit counts UTF-8 bytes, and only the stem is cut, never the suffix. With limit 9, ".txt"
  // leaves 5 bytes: one 4-byte emoji fits, two would need 8.
  const std::wstring chinese(100, L'\u8bed');  // 3 bytes each
  struct Case {
    std::wstring stem, suffix;
    size_t limit;
    std::wstring expected;
  } cases[] = {
      {L"talk.mp3", L".txt", 255, L"talk.mp3.txt"},
      {std::wstring(255, L'a'), L".txt", 255, std::wstring(251, L'a') + L".txt"},
      {std::wstring(255, L'a'), L"(12).txt", 255, std::wstring(247, L'a') + L"(12).txt"},
      // 251 bytes of room: 83 whole characters (249 bytes), never a split one.
      {chinese, L".txt", 255, chinese.substr(0, 83) + L".txt"},
      {L"\U0001F600\U0001F600", L".txt", 9, L"\U0001F600.txt"},
      {L"abc", L".toolong", 5, L"abc.toolong"},  // cannot fit: left for the save to refuse
  };
  for (const auto& c : cases)
    EXPECT_EQ(newfile::FitFileName(c.stem, c.suffix, c.limit), c.expected)
        << text::ToUtf8(c.stem) << " " << c.limit;
  ScratchFolder dir;
  EXPECT_EQ(newfile::MaxFileNameBytes(dir.wpath()), 255u);
}
