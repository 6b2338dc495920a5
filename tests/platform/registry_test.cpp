/*
 * Writes, reads, overwrites and deletes registry-style values, addressed by root, key and name,
 * and checks what comes back. The fixture points both roots at scratch folders through environment
 * variables, so its tests share no values. Two of them write one key from eight threads and from
 * two processes at once, and the last test checks which folders the roots resolve to by default.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "support/ScratchFolder.h"

namespace {

const wchar_t* kKey = L"Software\\QelATConvert";

// The folders are declared before the environment overrides because the overrides' initialisers
// call path(), and because members are destroyed in reverse order, so the folders outlive the
// variables naming them.
class Registry : public ::testing::Test {
 protected:
  ScratchFolder user, machine;
  ScopedEnv userRoot{"QELAT_REGISTRY_USER", user.path()};
  ScopedEnv machineRoot{"QELAT_REGISTRY_MACHINE", machine.path()};
};

TEST_F(Registry, ValuesKeepTheirType) {
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"Account", L"13800000000"));
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kKey, L"LoginType", 0xFFFFFFFFu));
  std::wstring s;
  uint32_t d = 0;
  EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"Account", s));
  EXPECT_EQ(s, L"13800000000");
  EXPECT_FALSE(RegGetDword(RegRoot::CurrentUser, kKey, L"Account", d));  // a string is no DWORD
  EXPECT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, L"LoginType", d));
  EXPECT_EQ(d, 0xFFFFFFFFu);
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kKey, L"LoginType", s));

  // Overwriting with the other type changes the type; names are case-insensitive.
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kKey, L"account", 7));
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kKey, L"Account", s));
  EXPECT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, L"ACCOUNT", d));
  EXPECT_EQ(d, 7u);
}

TEST_F(Registry, StringsSurviveAnyCharacterAndRootsStayApart) {
  // Tabs, line breaks, backslashes, = ; [ ] and a character beyond the BMP would break a text
  // store that did not escape or delimit them.
  const std::wstring odd = L"tab\there\nnew\\line \u4e2d\u6587 \U0001F600 =;[x]";
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"Nick\tName", odd));
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"Empty", L""));
  std::wstring s;
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"Nick\tName", s));
  EXPECT_EQ(s, odd);
  // s still holds the long text here, so the empty result shows that the read assigned it; an
  // empty value counts as present.
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"Empty", s));
  EXPECT_EQ(s, L"");
  EXPECT_FALSE(RegGetString(RegRoot::LocalMachine, kKey, L"Nick\tName", s));
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, L"Software\\Other", L"Nick\tName", s));
}

TEST_F(Registry, DeleteRemovesOnlyThatValue) {
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"A", L"1"));
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"B", L"2"));
  // Names match without regard to case, so "a" removes "A". The next two calls show that a value
  // or key that isn't there is no error.
  EXPECT_TRUE(RegDeleteValue(RegRoot::CurrentUser, kKey, L"a"));
  EXPECT_TRUE(RegDeleteValue(RegRoot::CurrentUser, kKey, L"missing"));
  EXPECT_TRUE(RegDeleteValue(RegRoot::CurrentUser, L"Software\\NoSuchKey", L"A"));
  std::wstring s;
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kKey, L"A", s));
  EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"B", s));
}

TEST_F(Registry, SeveralChangesLandTogether) {
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"HeadImage", L"/old.png"));
  // One call carries a string, a DWORD and a deletion; the deletion finds HeadImage despite the
  // different case.
  ASSERT_TRUE(
      RegSetValues(RegRoot::CurrentUser, kKey,
                   {RegValueChange::String(L"Account", L"a"),
                    RegValueChange::Dword(L"LoginType", 2), RegValueChange::Delete(L"headimage")}));
  std::wstring s;
  uint32_t d = 0;
  EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"Account", s));
  EXPECT_EQ(s, L"a");
  EXPECT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, L"LoginType", d));
  EXPECT_EQ(d, 2u);
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kKey, L"HeadImage", s));
  // Deleting from a key that was never written is no error and creates nothing.
  EXPECT_TRUE(
      RegSetValues(RegRoot::CurrentUser, L"Software\\Never", {RegValueChange::Delete(L"Account")}));
  EXPECT_FALSE(std::filesystem::exists(user.file("Software/Never")));
  EXPECT_FALSE(RegSetValues(RegRoot::CurrentUser, L"..\\x", {RegValueChange::Dword(L"A", 1)}));
}

// An empty name, an empty part (leading, trailing or doubled backslash), a forward slash and a
// part beginning with a dot are all refused. The dot rule covers both .. and .values, the file
// name the last check looks for.
TEST_F(Registry, BadKeyNamesAreRefusedAndWriteNothing) {
  for (const wchar_t* bad :
       {L"", L"\\Software", L"..\\x", L"Software\\..\\..\\etc", L"Software\\\\x", L"Software\\",
        L"a/b", L"/etc", L".hidden", L"Software\\.values"}) {
    EXPECT_FALSE(RegIsValidKeyName(bad)) << bad;
    EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, bad, L"v", L"x")) << bad;
    std::wstring s;
    EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, bad, L"v", s)) << bad;
  }
  EXPECT_TRUE(RegIsValidKeyName(L"Software\\QelATConvert\\Sub key"));
  // Nothing was created beside the root.
  EXPECT_EQ(ReadFileBytes(user.path() + "/../x/.values"), "");
}

TEST_F(Registry, EightThreadsLoseNoValue) {
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
        // Odd i stores a number and even i the name itself: thread 3 writes t3_5 = 3005 and t3_4 =
        // "t3_4", so a value landing under another name is noticed.
        if (i % 2)
          RegSetDword(RegRoot::CurrentUser, kKey, name, static_cast<uint32_t>(t * 1000 + i));
        else
          RegSetString(RegRoot::CurrentUser, kKey, name, name);
      }
    });
  }
  // All writers must finish before the read pass begins.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
      if (i % 2) {
        uint32_t d = 0;
        ASSERT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, name, d)) << name;
        EXPECT_EQ(d, static_cast<uint32_t>(t * 1000 + i));
      } else {
        std::wstring s;
        ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, name, s)) << name;
        EXPECT_EQ(s, name);
      }
    }
  }
}

TEST_F(Registry, ASecondProcessWritingAtTheSameTimeLosesNoValue) {
  constexpr int kEach = 60;
  // The child inherits the environment overrides, so both processes write the same key in the same
  // scratch folder.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i)
      ok &= RegSetDword(RegRoot::CurrentUser, kKey, L"child" + std::to_wstring(i), i);
    // _exit skips the child's copies of the fixture destructors and keeps it from going on to run
    // the remaining tests a second time.
    _exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kEach; ++i)
    RegSetDword(RegRoot::CurrentUser, kKey, L"parent" + std::to_wstring(i), i);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < kEach; ++i) {
    uint32_t d = 0;
    EXPECT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, L"child" + std::to_wstring(i), d)) << i;
    EXPECT_TRUE(RegGetDword(RegRoot::CurrentUser, kKey, L"parent" + std::to_wstring(i), d)) << i;
  }
}

TEST(RegistryRoots, DefaultUserRootFollowsXdgConfigHome) {
  ScopedEnv noOverride("QELAT_REGISTRY_USER", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "/home/someone/.config");
  EXPECT_EQ(RegRootFolder(RegRoot::CurrentUser), "/home/someone/.config/QelATConvert/registry");
  // The machine root does not depend on XDG_CONFIG_HOME, which is still set here.
  ScopedEnv noMachine("QELAT_REGISTRY_MACHINE", nullptr);
  EXPECT_EQ(RegRootFolder(RegRoot::LocalMachine), "/etc/QelATConvert/registry");
}

}  // namespace
