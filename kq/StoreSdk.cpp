#include "kq/StoreSdk.h"

#include <mutex>

#include "common/AppEnv.h"
#include "platform/library.h"

namespace kq {
namespace {

int FailInitialize(const char*, KQSDK2_Callback, KQSDK2_Callback) { return 1; }
int Fail() { return 1; }
int FailStatus(char*, int) { return 1; }
int FailLogin(int) { return 1; }

const StoreSdk* g_testSdk = nullptr;

template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& slot) {
  if (Fn bound = GetProcAddressAs<Fn>(module, name)) slot = bound;
}

StoreSdk LoadLibrarySdk() {
  StoreSdk sdk{&FailInitialize, &Fail, &FailStatus, &FailLogin, &Fail};
  const std::wstring folder = GetModuleFolder(reinterpret_cast<const void*>(&LoadLibrarySdk));
  HMODULE module = folder.empty() ? nullptr : LoadLibraryW(PathJoin(folder, L"libkqsdk2.so"));
  if (!module) return sdk;  // kept loaded for the process's life
  Bind(module, "KQSDK2_Initialize", sdk.initialize);
  Bind(module, "KQSDK2_Shutdown", sdk.shutdown);
  Bind(module, "KQSDK2_GetLoginStatus", sdk.getLoginStatus);
  Bind(module, "KQSDK2_Login", sdk.login);
  Bind(module, "KQSDK2_Logout", sdk.logout);
  return sdk;
}

}  // namespace

const StoreSdk& GetStoreSdk() {
  if (g_testSdk) return *g_testSdk;
  static const StoreSdk sdk = LoadLibrarySdk();
  return sdk;
}

void SetStoreSdkForTesting(const StoreSdk* sdk) { g_testSdk = sdk; }

}  // namespace kq
