// Start-up hands the speech client the stored ad id, the edition's channel and the machine id.
#include "app/SpeechIdentity.h"

#include <gtest/gtest.h>

#include "app/OemConfig.h"
#include "engine/SpeechRequestContext.h"
#include "online/SavedAccount.h"
#include "platform/registry.h"
#include "support/ScratchFolder.h"

namespace {

TEST(SpeechIdentity, ComesFromTheRegistryAndTheEdition) {
  ScratchFolder home;
  ScopedEnv reg{"QELAT_REGISTRY_USER", home.file("registry")};
  const std::wstring savedId = g_oemConfig.Id;
  g_oemConfig.Id = L"68";
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"uid", L"0123456789ABCDEF"));
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"AdId", L"4711"));
  SetUpSpeechIdentity();
  SpeechRequestContext context = LoadSpeechRequestContext();
  EXPECT_EQ(context.machineId, "0123456789ABCDEF");
  EXPECT_EQ(context.adId, "4711");
  EXPECT_EQ(context.partnerId, "68");

  // A machine id of another length is not sent.
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"uid", L"short"));
  SetUpSpeechIdentity();
  EXPECT_EQ(LoadSpeechRequestContext().machineId, "");

  SetSpeechRequestIdentity("", "", "");
  g_oemConfig.Id = savedId;
}

}  // namespace
