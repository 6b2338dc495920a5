/*
 * Runs tables of cases against the update code: the id a CUpdate settles while being built, the
 * number GetAdId answers, the version page comparison and the gate that lets Start work once a
 * day. Except in the version table, which needs no stored state, each row points the registry at
 * new scratch folders through environment variables, writes the values it names, makes the call
 * and then reads the registry back. The read-back matters as much as the answer, since these calls
 * also store what they work out.
 */
#include "online/Update.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "common/AppEnv.h"
#include "common/MachineCode.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

const wchar_t kKey[] = L"Software\\QelATConvert";

TEST(UpdateUid, StoredIdIsKeptOrMadeFromTheMachineCode) {
  // The expected id is characters 8 to 23 of the machine code. substr throws when the code has
  // fewer than 8 characters and gives a shorter id when it has fewer than 24.
  const std::wstring fromCode = GetMachineCode().substr(8, 16);
  struct Case {
    const char* name;
    bool stored;
    std::wstring value;
    std::wstring uid;
    std::wstring afterwards;
  } cases[] = {
      {"missing", false, L"", fromCode, fromCode},
      {"empty counts as missing", true, L"", fromCode, fromCode},
      {"16 characters kept unchecked", true, L"zz-not-hex-at-al", L"zz-not-hex-at-al",
       L"zz-not-hex-at-al"},
      {"15 characters", true, L"0123456789ABCDE", L"", L"0123456789ABCDE"},
      {"17 characters", true, L"0123456789ABCDEF0", L"", L"0123456789ABCDEF0"},
  };
  for (const auto& c : cases) {
    ScratchFolder registry;
    ScopedEnv env("QELAT_REGISTRY_USER", registry.path());
    if (c.stored) {
      ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"uid", c.value));
    }
    CUpdate update;  // building it settles the id
    EXPECT_EQ(update.uid, c.uid) << c.name;
    std::wstring now;
    EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, kKey, L"uid", now)) << c.name;
    // A value of the wrong length leaves uid empty but is not replaced: the 15 and 17 character
    // rows still find their old text here. Only a missing or empty value is filled in from the
    // machine code.
    EXPECT_EQ(now, c.afterwards) << c.name;
  }
}

}  // namespace

namespace {

// The whole text between the mark and the extension is the result, provided it begins with a
// number other than zero: Setup_12ab.exe gives 12ab, while Setup_abc.exe and Setup_0.exe give
// nothing. Folders don't count, so /a_1.d/Setup has no mark.
TEST(UpdateAdId, StoredIdOrTheNumberInTheInstallerName) {
  struct Case {
    const char* name;
    const wchar_t* stored;     // "AdId" under the current user, or null
    const wchar_t* installer;  // "InstallerName" under the local machine, or null
    bool derive;
    std::wstring result;
    const wchar_t* storedAfter;  // null: still missing
  } cases[] = {
      {"stored wins", L"55", L"Setup_1234.exe", true, L"55", L"55"},
      {"underscore", nullptr, L"C:\\Downloads\\Setup_1234.exe", true, L"1234", L"1234"},
      {"dash, slash path", nullptr, L"/tmp/dl.d/Setup-77.bin", true, L"77", L"77"},
      {"underscore before dash", nullptr, L"a-9_12.exe", true, L"12", L"12"},
      {"leading digits", nullptr, L"Setup_12ab.exe", true, L"12ab", L"12ab"},
      {"letters", nullptr, L"Setup_abc.exe", true, L"", nullptr},
      {"zero", nullptr, L"Setup_0.exe", true, L"", nullptr},
      {"nothing after the mark", nullptr, L"Setup_.exe", true, L"", nullptr},
      {"no mark", nullptr, L"Setup.exe", true, L"", nullptr},
      {"dot only in the folder", nullptr, L"/a_1.d/Setup", true, L"", nullptr},
      {"not derived", nullptr, L"Setup_1234.exe", false, L"", nullptr},
      {"no installer name", nullptr, nullptr, true, L"", nullptr},
  };
  for (const auto& c : cases) {
    ScratchFolder user, machine;
    ScopedEnv userEnv("QELAT_REGISTRY_USER", user.path());
    ScopedEnv machineEnv("QELAT_REGISTRY_MACHINE", machine.path());
    if (c.stored) {
      ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"AdId", c.stored));
    }
    if (c.installer) {
      ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, kKey, L"InstallerName", c.installer));
    }
    EXPECT_EQ(GetAdId(c.derive), c.result) << c.name;
    std::wstring after;
    const bool present = RegGetString(RegRoot::CurrentUser, kKey, L"AdId", after);
    // A failed derivation must leave AdId missing, not stored as an empty text, so presence is
    // checked apart from the value.
    EXPECT_EQ(present, c.storedAfter != nullptr) << c.name;
    if (c.storedAfter) {
      EXPECT_EQ(after, c.storedAfter) << c.name;
    }
  }
}

}  // namespace

namespace {

// Parts compare as numbers, so 1.0.10 is newer than 1.0.9 although it sorts earlier as text.
// Control characters are dropped before the prefix is matched, but its case must agree. An empty
// installed version is older than 1.0.
TEST(UpdateVersionPage, NewerOnlyAfterAnExactPrefixAndAGreaterVersion) {
  const struct {
    const wchar_t* page;
    const wchar_t* installed;
    bool newer;
  } cases[] = {
      {L"version=1.0.10", L"1.0.9", true},  {L"version=1.0.9", L"1.0.10", false},
      {L"version=1.1", L"1.0.99", true},    {L"version=2.1.5", L"2.1.5", false},
      {L"Version=9.0", L"2.1.5", false},    {L"version=2.1.6\r\n", L"2.1.5", true},
      {L"ver\tsion=3\n", L"2.1.5", true},   {L"version=", L"2.1.5", false},
      {L"version=1.0", L"", true},          {L"", L"", false},
      {L"<html>404</html>", L"1.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewVersionPage(c.page, c.installed), c.newer) << text::ToUtf8(c.page);
}

TEST(UpdateDailyGate, RunsOnceOnTheFirstStartOfADayOfTheMonth) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const uint32_t today = static_cast<uint32_t>(local.tm_mday);
  // The second row's day is never today and stays within 1 to 31: the 5th gives 6 and the 31st
  // gives 1. In the last row the 5th gives 0x10005, which must still count as the 5th.
  const struct {
    const char* name;
    bool stored;
    uint32_t value;
    bool runs;
  } cases[] = {
      {"nothing stored", false, 0, true},
      {"another day", true, today % 31 + 1, true},
      {"today", true, today, false},
      {"today in the low 16 bits", true, today + 0x10000, false},
  };
  for (const auto& c : cases) {
    ScratchFolder user, data;
    ScopedEnv userEnv("QELAT_REGISTRY_USER", user.path());
    const std::wstring savedData = g_appDataFolder;
    g_appDataFolder = data.wpath();
    // Hosts nobody answers on: the thread's work fails fast.
    WriteFileBytes(data.file("service.ini"),
                   "[Hosts]\nUpdateHost=http://127.0.0.1:1\nStatsHost=http://127.0.0.1:1\n");
    WriteFileBytes(data.file("conver.log"), "old lines\n");
    if (c.stored) {
      ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kKey, L"UpdateDay", c.value));
    }
    CUpdate update{CUpdate::NoMachineId{}};
    update.retryPauseMs = 0;
    update.Start();
    // The thread may already have ended when IsRunning is asked, so a vanished log also counts as
    // a start.
    const bool started = update.IsRunning() || !std::filesystem::exists(data.file("conver.log"));
    EXPECT_EQ(started, c.runs) << c.name;
    // Checked before Finish: the old log has to be gone by the time Start returns.
    EXPECT_EQ(std::filesystem::exists(data.file("conver.log")), !c.runs) << c.name;
    uint32_t stored = 0;
    RegGetDword(RegRoot::CurrentUser, kKey, L"UpdateDay", stored);
    EXPECT_EQ(stored, c.runs ? today : c.value) << c.name;
    // Has to come before the data folder is put back and the scratch folders go, because the
    // thread may still be using them. It must also succeed when nothing was started.
    EXPECT_TRUE(update.Finish(30000)) << c.name;
    g_appDataFolder = savedData;
  }
}

}  // namespace
