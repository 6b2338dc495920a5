// The library's exports: the store SDK's sign-in state mirrored into the token, user id and
// account name that the main program reads.
#include <json/json.h>

#include <cstring>
#include <string>

#include "common/AppEnv.h"
#include "kq/KQ.h"
#include "kq/KQState.h"
#include "kq/KQStatus.h"
#include "kq/StoreSdk.h"
#include "kq/TokenExchange.h"
#include "platform/ui/OwnerlessMessageBox.h"

namespace {

using kq::KQState;

void ShowError(const char* text) { ShowOwnerlessErrorBox(text, "错误"); }

void OnLoginState(const char* status) {
  kq::LoginStatus parsed;
  if (!status || !kq::ParseLoginStatus(status, strlen(status), parsed) || !parsed.signedIn) return;
  KQState::Instance().SetToken(parsed.token);
  kq::ExchangeToken();
}

void OnLogout(const char*) { KQState::Instance().Clear(); }

// Reads the SDK's status into a zero-filled buffer of the given size; false when the SDK fails
// or the text does not parse.
bool ReadStatus(size_t size, kq::LoginStatus& status) {
  std::string buffer(size, '\0');
  if (kq::GetStoreSdk().getLoginStatus(buffer.data(), static_cast<int>(size)) != 0) return false;
  return kq::ParseLoginStatus(buffer.data(), size, status);
}

int InitializeSdk() {
  const std::string settings = kq::BuildSdkSettings();
  return kq::GetStoreSdk().initialize(settings.c_str(), &OnLoginState, &OnLogout);
}

// The returned texts stay valid until the same getter is called again, whatever the SDK's
// thread changes meanwhile.
const char* Hand(std::string& slot, const std::string& value) {
  slot = value;
  return slot.c_str();
}
std::string g_userIdOut, g_userNameOut, g_tokenOut;

}  // namespace

KQ_API void KQ_Init(IKQCallback* callback, int loginParam) {
  KQState::Instance().SetCallback(callback, loginParam);
  if (!callback) return;
  // Settings (service.ini) are read from the program's folders.
  if (g_programFolder.empty() && !InitAppFolders()) return;
  if (InitializeSdk() != 0) {
    ShowError("KQSDK初始化失败");
    return;
  }
  std::string raw(2048, '\0');
  if (kq::GetStoreSdk().getLoginStatus(raw.data(), static_cast<int>(raw.size())) != 0) {
    ShowError("KQSDK获取登录状态失败");
    return;
  }
  raw.resize(strnlen(raw.data(), raw.size()));
  OnLoginState(raw.c_str());
}

KQ_API bool KQ_Login() {
  KQState& state = KQState::Instance();
  if (!state.HasCallback()) return false;
  kq::LoginStatus status;
  if (!ReadStatus(1024, status)) return false;
  if (status.signedIn) {
    state.SetToken(status.token);
    if (kq::ExchangeToken()) return true;
    state.SetToken("");
    if (InitializeSdk() != 0) return false;
  }
  if (kq::GetStoreSdk().login(state.LoginParam()) != 0) return false;
  return !state.UserId().empty();
}

KQ_API bool KQ_IsLogin() {
  kq::LoginStatus status;
  if (!ReadStatus(1024, status) || !status.signedIn) return false;
  KQState::Instance().SetToken(status.token);
  return kq::ExchangeToken();
}

KQ_API bool KQ_Logout() { return kq::GetStoreSdk().logout() == 0; }

KQ_API const char* KQ_GetUserId() { return Hand(g_userIdOut, KQState::Instance().UserId()); }

KQ_API const char* KQ_GetUserName() { return Hand(g_userNameOut, KQState::Instance().UserName()); }

KQ_API const char* KQ_GetToken(bool refresh) {
  KQState& state = KQState::Instance();
  if (refresh) state.SetToken("");
  if (refresh || state.Token().empty()) KQ_Login();
  return Hand(g_tokenOut, state.Token());
}

KQ_API void KQ_Uninit() {
  if (kq::GetStoreSdk().shutdown() != 0) ShowError("KQSDK关闭失败");
  // The window that implements the callback goes next: no late notification may reach it.
  KQState::Instance().SetCallback(nullptr, KQState::Instance().LoginParam());
}
