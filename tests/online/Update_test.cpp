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
