#include "online/Update.h"

#include <gtest/gtest.h>

#include "common/MachineCode.h"
#include "platform/registry.h"
#include "support/ScratchFolder.h"

namespace {

const wchar_t kKey[] = L"Software\\QelATConvert";

TEST(UpdateUid, StoredIdIsKeptOrMadeFromTheMachineCode) {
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
    EXPECT_EQ(now, c.afterwards) << c.name;
  }
}

}  // namespace

namespace {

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
    EXPECT_EQ(present, c.storedAfter != nullptr) << c.name;
    if (c.storedAfter) {
      EXPECT_EQ(after, c.storedAfter) << c.name;
    }
  }
}

}  // namespace
