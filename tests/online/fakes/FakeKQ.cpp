// A channel-login library for the binding's tests: records the exports called, in order, and
// answers fixed values. Built twice: complete, and without KQ_GetUserName (FAKE_KQ_NO_USERNAME).
#include <string>

#include "kq/KQ.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_calls;
void Record(const char* name) { g_calls += std::string(g_calls.empty() ? "" : " ") + name; }
}  // namespace

FAKE_EXPORT const char* FakeKQ_Calls() { return g_calls.c_str(); }
FAKE_EXPORT void FakeKQ_Reset() { g_calls.clear(); }

FAKE_EXPORT void KQ_Init(IKQCallback* callback, int param) {
  Record(callback ? "KQ_Init" : "KQ_Init(null)");
  (void)param;
}
FAKE_EXPORT bool KQ_IsLogin() {
  Record("KQ_IsLogin");
  return true;
}
FAKE_EXPORT bool KQ_Login() {
  Record("KQ_Login");
  return true;
}
FAKE_EXPORT bool KQ_Logout() {
  Record("KQ_Logout");
  return true;
}
FAKE_EXPORT const char* KQ_GetUserId() {
  Record("KQ_GetUserId");
  return "fake-user";
}
#ifndef FAKE_KQ_NO_USERNAME
FAKE_EXPORT const char* KQ_GetUserName() {
  Record("KQ_GetUserName");
  return "Fake Name";
}
#endif
FAKE_EXPORT void KQ_Uninit() { Record("KQ_Uninit"); }
