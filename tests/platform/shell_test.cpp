// Showing an item asks the session's file manager over D-Bus; a stand-in file manager on the
// test's session bus records what it was asked.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeFileManager.h"

TEST(ShellShowItem, AsksTheFileManagerToSelectTheFileOrOpenTheFolder) {
  testsupport::FakeFileManager fake;
  if (!fake.serving()) GTEST_SKIP() << "no session bus of our own";

  ASSERT_TRUE(ShellShowItem("/tmp/out folder/talk.mp3.txt"));
  ASSERT_TRUE(fake.AwaitCall());
  EXPECT_EQ(fake.method, "ShowItems");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file:///tmp/out%20folder/talk.mp3.txt"});

  fake.Clear();
  ASSERT_TRUE(ShellShowItem("/tmp/out folder/"));
  ASSERT_TRUE(fake.AwaitCall());
  EXPECT_EQ(fake.method, "ShowFolders");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file:///tmp/out%20folder/"});

  EXPECT_FALSE(ShellShowItem("relative/file.txt"));
  EXPECT_FALSE(ShellShowItem(""));
}
