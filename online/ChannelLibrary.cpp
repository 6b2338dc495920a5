/*
 * Forwards the store edition's login calls to exports of one library handle shared by the whole
 * process. CallBool and CallText go through Export, which gives a null pointer for a null handle,
 * so the calls work before a load too.
 */
#include "online/ChannelLibrary.h"

#include "common/AppEnv.h"

HMODULE g_channelLibrary = nullptr;

namespace {

template <typename Fn>
Fn Export(const char* name) {
  return g_channelLibrary ? GetProcAddressAs<Fn>(g_channelLibrary, name) : nullptr;
}

bool CallBool(const char* name) {
  auto fn = Export<bool (*)()>(name);
  return fn ? fn() : false;
}

const char* CallText(const char* name) {
  auto fn = Export<const char* (*)()>(name);
  return fn ? fn() : nullptr;
}

}  // namespace

void LoadChannelLibrary(IKQCallback* callback, int param) {
  // A failed load leaves the handle null, so the next call tries again.
  if (g_channelLibrary || g_programFolder.empty()) return;
  g_channelLibrary = LoadLibraryW(PathJoin(g_programFolder, L"libKQ.so"));
  if (!g_channelLibrary || !callback) return;
  if (auto init = Export<void (*)(IKQCallback*, int)>("KQ_Init")) init(callback, param);
}

bool ChannelIsLogin() { return CallBool("KQ_IsLogin"); }
bool ChannelLogin() { return CallBool("KQ_Login"); }
bool ChannelLogout() { return CallBool("KQ_Logout"); }
const char* ChannelGetUserId() { return CallText("KQ_GetUserId"); }
const char* ChannelGetUserName() { return CallText("KQ_GetUserName"); }

// The handle stays set, so a later LoadChannelLibrary returns at once without another KQ_Init.
void ChannelUninit() {
  if (auto uninit = Export<void (*)()>("KQ_Uninit")) uninit();
}
