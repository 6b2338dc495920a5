// Start-up hands the speech client the stored ad id, the edition's channel and the machine id.
#include "app/SpeechIdentity.h"

#include <gtest/gtest.h>

#include "app/OemConfig.h"
#include "engine/SpeechRequestContext.h"
#include "online/SavedAccount.h"
#include "online/Update.h"
#include "platform/registry.h"
#include "support/ScratchFolder.h"

namespace {

TEST(SpeechIdentity, ComesFromTheUpdateObjectTheRegistryAndTheEdition) {
  ScratchFolder home;
  ScopedEnv reg{"QELAT_REGISTRY_USER", home.file("registry")};
  const std::wstring savedId = g_oemConfig.Id;
  g_oemConfig.Id = L"68";
  const std::wstring savedUid = g_update.uid;
  g_update.uid = L"0123456789ABCDEF";  // held even when storing it failed: nothing stored here
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"AdId", L"4711"));
  SetUpSpeechIdentity();
  SpeechRequestContext context = LoadSpeechRequestContext();
  EXPECT_EQ(context.machineId, "0123456789ABCDEF");
  EXPECT_EQ(context.adId, "4711");
  EXPECT_EQ(context.partnerId, "68");

  // The update object's id wins over the stored value; an empty one is sent empty.
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"uid", L"FEDCBA9876543210"));
  SetUpSpeechIdentity();
  EXPECT_EQ(LoadSpeechRequestContext().machineId, "0123456789ABCDEF");
  g_update.uid.clear();
  SetUpSpeechIdentity();
  EXPECT_EQ(LoadSpeechRequestContext().machineId, "");
  g_update.uid = savedUid;

  SetSpeechRequestIdentity("", "", "");
  g_oemConfig.Id = savedId;
}

}  // namespace
