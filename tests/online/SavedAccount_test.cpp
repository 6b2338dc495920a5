#include "online/SavedAccount.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "common/AppEnv.h"
#include "platform/registry.h"
#include "support/ScratchFolder.h"

namespace {

class SavedAccountLoad : public ::testing::Test {
 protected:
  void SetUp() override { SetSavedAccount({L"stale", L"stale", L"stale", 9}); }
  void Put(const wchar_t* name, const std::wstring& value) {
    ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, name, value));
  }
  ScratchFolder home;
  ScopedEnv h{"HOME", home.path()};
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  ScopedEnv c{"XDG_CACHE_HOME", nullptr};
  ScopedEnv reg{"QELAT_REGISTRY_USER", home.file("registry")};
};

TEST_F(SavedAccountLoad, CompleteAccountLoadsThroughStartUp) {
  Put(L"Account", L"13800000000");
  Put(L"NickName", L"Nick");
  Put(L"HeadImage", L"/home/u/head.png");
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"LoginType", 1));
  ASSERT_TRUE(InitAppEnvironment());
  SavedAccount a = GetSavedAccount();
  EXPECT_EQ(a.accountName, L"13800000000");
  EXPECT_EQ(a.nickName, L"Nick");
  EXPECT_EQ(a.headImage, L"/home/u/head.png");
  EXPECT_EQ(a.loginType, 1);
  EXPECT_EQ(g_accountName.Get(), L"13800000000");
}

TEST_F(SavedAccountLoad, IncompleteAccountKeepsOnlyTheLoginType) {
  Put(L"Account", L"13800000000");
  Put(L"NickName", L"");
  Put(L"HeadImage", L"/home/u/head.png");
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"LoginType", 3));
  LoadSavedAccount();
  SavedAccount a = GetSavedAccount();
  EXPECT_EQ(a.accountName, L"");
  EXPECT_EQ(a.nickName, L"");
  EXPECT_EQ(a.headImage, L"");
  EXPECT_EQ(a.loginType, 3);
}

TEST_F(SavedAccountLoad, LongTextsAreCutAndNothingStoredGivesEmpty) {
  LoadSavedAccount();
  EXPECT_EQ(GetSavedAccount().loginType, 0);
  EXPECT_EQ(g_nickName.Get(), L"");
  Put(L"Account", std::wstring(300, L'a'));
  Put(L"NickName", std::wstring(5, L'n'));
  Put(L"HeadImage", std::wstring(2000, L'h'));
  LoadSavedAccount();
  EXPECT_EQ(g_accountName.Get().size(), 259u);
  EXPECT_EQ(g_headImage.Get().size(), 1023u);
}

TEST_F(SavedAccountLoad, SaveAndClearChangeGlobalsAndRegistryTogether) {
  SaveAccount(L"openid-1", L"Nick", 2, L"/data/head.png");
  SaveAccount(nullptr, L"Nick 2", 2, nullptr);  // null texts keep their values
  SavedAccount a = GetSavedAccount();
  EXPECT_EQ(a.accountName, L"openid-1");
  EXPECT_EQ(a.nickName, L"Nick 2");
  EXPECT_EQ(a.headImage, L"/data/head.png");
  SetSavedAccount({});
  LoadSavedAccount();  // what the next start sees
  a = GetSavedAccount();
  EXPECT_EQ(a.accountName, L"openid-1");
  EXPECT_EQ(a.nickName, L"Nick 2");
  EXPECT_EQ(a.headImage, L"/data/head.png");
  EXPECT_EQ(a.loginType, 2);

  ClearSavedAccount();
  a = GetSavedAccount();
  EXPECT_EQ(a.accountName, L"");
  EXPECT_EQ(a.loginType, 0);
  std::wstring s;
  uint32_t d = 0;
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"Account", s));
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"HeadImage", s));
  EXPECT_FALSE(RegGetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"LoginType", d));
  ClearSavedAccount();  // nothing left to delete is no error
}

TEST_F(SavedAccountLoad, EmptyHeadImageKeepsTheStoredOne) {
  SaveAccount(L"unionid-1", L"Nick", 3, L"/data/old.png");
  SaveAccount(L"unionid-1", L"Nick", 3, L"");  // empties the value, keeps the registry's
  EXPECT_EQ(g_headImage.Get(), L"");
  std::wstring stored;
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"HeadImage", stored));
  EXPECT_EQ(stored, L"/data/old.png");
  g_headImage = std::wstring(L"/data/now.png");
  SaveAccount(L"unionid-1", nullptr, 3, nullptr);  // null: both stay
  EXPECT_EQ(g_headImage.Get(), L"/data/now.png");
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"HeadImage", stored));
  EXPECT_EQ(stored, L"/data/old.png");
}

// Another account signing in without a picture of its own (its download failed, or its page
// named none) never shows the picture of the one before, now or at the next start; the same
// account keeps its own.
TEST_F(SavedAccountLoad, AnotherAccountNeverTakesTheEarlierPicture) {
  struct Case {
    const char* name;
    const wchar_t* account;
    const wchar_t* headImage;
    std::wstring expected;
  } cases[] = {
      {"another account, no picture", L"openid-B", nullptr, L""},
      {"another account, empty picture", L"openid-B", L"", L""},
      {"another account, its own picture", L"openid-B", L"/data/b.png", L"/data/b.png"},
      {"the same account, no picture", L"openid-A", nullptr, L"/data/a.png"},
      {"the nickname only", nullptr, nullptr, L"/data/a.png"},
  };
  for (const Case& c : cases) {
    ClearSavedAccount();
    SaveAccount(L"openid-A", L"A", 2, L"/data/a.png");
    SaveAccount(c.account, L"Nick", 2, c.headImage);
    EXPECT_EQ(g_headImage.Get(), c.expected) << c.name;
    SetSavedAccount({});
    LoadSavedAccount();  // what the next start shows
    EXPECT_EQ(g_headImage.Get(), c.expected) << c.name;
  }
}

// A sign-in on the UI thread racing a forced sign-out on the refresh thread: whichever comes
// last wins in both places, so the next start loads what this run last showed.
TEST_F(SavedAccountLoad, SaveRacingClearLeavesRegistryAndGlobalsAgreeing) {
  for (int round = 0; round < 40; ++round) {
    std::thread signIn([] { SaveAccount(L"13800000000", L"Nick", 1, L"/h.png"); });
    std::thread signOut([] { ClearSavedAccount(); });
    signIn.join();
    signOut.join();
    const SavedAccount now = GetSavedAccount();
    LoadSavedAccount();  // what the next start would see
    const SavedAccount next = GetSavedAccount();
    ASSERT_EQ(next.accountName, now.accountName) << "round " << round;
    ASSERT_EQ(next.nickName, now.nickName) << "round " << round;
    ASSERT_EQ(next.loginType, now.loginType) << "round " << round;
  }
}

// A process killed at any moment while it saves one account and then another leaves one whole
// account for the next start, never one account's name with the other's nickname or type.
TEST_F(SavedAccountLoad, KillDuringSaveLeavesOneWholeAccount) {
  const SavedAccount a{L"13800000000", L"Phone user", L"/data/a.png", 1};
  const SavedAccount b{L"openid-qq-7", L"QQ user", L"/data/b.png", 2};
  auto save = [](const SavedAccount& s) {
    SaveAccount(s.accountName.c_str(), s.nickName.c_str(), s.loginType, s.headImage.c_str());
  };
  save(a);
  std::mt19937 random(12345);
  for (int round = 0; round < 100; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        save(b);
        save(a);
      }
    }
    usleep(std::uniform_int_distribution<int>(200, 20000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    LoadSavedAccount();
    const SavedAccount next = GetSavedAccount();
    const SavedAccount& expected = next.accountName == a.accountName ? a : b;
    ASSERT_EQ(next.accountName, expected.accountName) << "round " << round;
    ASSERT_EQ(next.nickName, expected.nickName) << "round " << round;
    ASSERT_EQ(next.headImage, expected.headImage) << "round " << round;
    ASSERT_EQ(next.loginType, expected.loginType) << "round " << round;
  }
}

TEST(SavedAccountFields, ReadersNeverSeeAHalfWrittenAccount) {
  const SavedAccount a{std::wstring(200, L'a'), std::wstring(200, L'b'), L"", 1};
  const SavedAccount b{std::wstring(300, L'x'), std::wstring(300, L'y'), L"/h", 3};
  SetSavedAccount(a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) SetSavedAccount(i % 2 ? a : b);
    stop = true;
  });
  while (!stop) {
    SavedAccount s = GetSavedAccount();
    ASSERT_TRUE((s.accountName == a.accountName && s.loginType == 1) ||
                (s.accountName == b.accountName && s.loginType == 3));
    std::wstring name = g_accountName;  // a single field reads whole too
    ASSERT_TRUE(name.empty() || name == a.accountName || name == b.accountName);
  }
  writer.join();
}

}  // namespace
