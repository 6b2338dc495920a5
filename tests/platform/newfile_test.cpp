#include "platform/newfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/support/ScratchFolder.h"

TEST(NewFile, ATakenNameIsNeverOverwritten) {
  ScratchFolder dir;
  WriteFileBytes(dir.file("a.txt"), "old");
  EXPECT_EQ(newfile::CreateFileExclusive(dir.wpath() + L"/a.txt", "new"), EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "old");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  EXPECT_EQ(newfile::CreateFolderExclusive(dir.wpath() + L"/sub"), EEXIST);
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
