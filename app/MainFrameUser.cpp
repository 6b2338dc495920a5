// The main window's side of the user account: the nickname area, signing in and out, the check
// of the saved account, the user panel, the customer-service page and the channel-login
// library's callback.
#include <memory>
#include <thread>

#include "app/LangMessage.h"
#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/NewRegDlg.h"
#include "app/UserDisplay.h"
#include "app/UserPanel.h"
#include "common/CurlHttp.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "common/OpenUrl.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "online/AccountApi.h"
#include "online/SavedAccount.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/WaitCursor.h"

namespace {

constexpr wchar_t kNicknameIcon[] = L"file='images/frame_btn_login.png' dest='8,13,24,29' source=";
// A channel error report sent while the window waits is given this long.
constexpr int kErrorReportLimitMs = 10000;

std::string CredentialSetting(const wchar_t* key) {
  return text::ToUtf8(GetServiceSetting(L"Credentials", key));
}

}  // namespace

// ---- Signing in and out ------------------------------------------------------------------

void CMainFrame::Login() {
  if (m_channel.isLoaded && m_channel.isLoaded()) {
    LoginThroughStore();
    return;
  }
  const SavedAccount signedIn = ShowSignInWindow();
  if (signedIn.accountName.empty()) return;
  SaveAccount(signedIn.accountName.c_str(), signedIn.nickName.c_str(), signedIn.loginType,
              signedIn.headImage.empty() ? nullptr : signedIn.headImage.c_str());
  UpdateUserDisplay(true);
  // The sign-in window has fetched the user's information already: no check is started here.
  ShowLangMessage(L"LoginSuccess", m_hwnd, 0x40);
}

SavedAccount CMainFrame::ShowSignInWindow() {
  auto dialog = std::make_unique<CNewRegDlg>();
  dialog->Run(m_hwnd);
  dialog->WaitForLogin();  // a sign-in that was under way when the window closed has ended
  SavedAccount signedIn;
  if (dialog->IsSignedIn()) {
    signedIn.accountName = dialog->GetAccount();
    signedIn.nickName = dialog->GetNickname();
    signedIn.headImage = dialog->GetAvatarPath();
    signedIn.loginType = dialog->GetLoginType();
  }
  return signedIn;
}

void CMainFrame::LoginThroughStore() {
  CWaitCursor wait;
  if (!m_channel.login()) return;
  const std::wstring userId = m_channel.userId ? m_channel.userId() : std::wstring();
  const std::wstring userName = m_channel.userName ? m_channel.userName() : std::wstring();
  if (!userId.empty()) {
    bool registered = false;
    RunWhileWindowWaits([&] {
      CAccountApi api;
      api.SetTimeLimit(kRefreshLimitMs);
      std::wstring errInfo, errMsg;
      registered = api.Register(userId, GetServiceSetting(L"Credentials", L"AccountPassword"), L"",
                                5, errInfo, errMsg);
    });
    if (!registered) return;
    SaveAccount(userId.c_str(), userName.c_str(), 5, nullptr);
    UpdateUserDisplay(true);
    StartUserRefreshThread();
    ShowLangMessage(L"LoginSuccess", m_hwnd, 0x40);
    return;
  }
  // The store reported a sign-in without a user.
  RunWhileWindowWaits([] {
    CAccountApi api;
    api.SetTimeLimit(kErrorReportLimitMs);
    api.CreateDebugLog(L"Tobrin登入失败", nullptr);
  });
  if (ShowChannelLoginError() == 6) OpenCustomerServicePage();
}

int CMainFrame::ShowChannelLoginError() {
  CMessageDlg box(GetLangText(L"TBLoginError"), L"", 0x4);
  box.SetYesText(L"联系客服");
  return box.Run(m_hwnd);
}

void CMainFrame::Logout() {
  CWaitCursor wait;
  ClearSavedAccount();
  UpdateUserDisplay(false);
  if (m_channel.isLoaded && m_channel.isLoaded() && m_channel.logout) m_channel.logout();
}

// ---- The nickname area -------------------------------------------------------------------

std::wstring CMainFrame::ElideText(const std::wstring& text) {
  return ElideToWidth(text, TextWidthAt96Dpi(m_pm, text), 80.0f);
}

int CMainFrame::GetNicknameWidth(const std::wstring& text) {
  return NicknameAreaWidth(m_pm.MeasureText(5, text).cx, m_pm.GetScale(), 12);
}

void CMainFrame::UpdateUserDisplay(bool signedIn) {
  const SavedAccount account = GetSavedAccount();
  auto* layout = FindControl<CControlUI>(L"LayoutNickname");
  // A late "signed in" after a sign-out shows the sign-in button.
  if (!signedIn || account.accountName.empty()) {
    if (layout) layout->SetFixedWidth(80);
    SetDlgItemTextW(L"userNickname", L"");
    SelectTab(L"tabUser", 0);
    return;
  }
  const std::wstring shortName = ElideText(account.nickName);
  const int width = NicknameAreaWidth(m_pm.MeasureText(5, shortName).cx, m_pm.GetScale());
  SetControlBkImage(L"userNickname",
                    std::wstring(kNicknameIcon) + LoginTypeIconSource(account.loginType));
  SetDlgItemTextW(L"userNickname", NicknameMarkup(account.nickName));
  if (layout) layout->SetFixedWidth(width);
  SelectTab(L"tabUser", 1);
}

// ---- The account check -------------------------------------------------------------------

void CMainFrame::EnableUserControls(bool enable) {
  EnableWindow(L"userNickname", enable);
  EnableWindow(L"btnLogin", enable);
}

bool CMainFrame::BeginUserRefresh(bool postResult) {
  const SavedAccount account = GetSavedAccount();
  if (account.accountName.empty()) return false;
  const HWND hwnd = m_hwnd;
  if (!m_refreshThread.Start(account, postResult,
                             [hwnd] { ::PostMessage(hwnd, WM_USERINFO_CHECKED, 0, 0); }))
    return false;
  EnableUserControls(false);
  return true;
}

void CMainFrame::StartUserRefreshThread() { BeginUserRefresh(true); }

void CMainFrame::RefreshUserInfo(bool postResult) {
  if (postResult) {
    StartUserRefreshThread();
    return;
  }
  if (m_waitingForRefresh) return;
  // A check already under way (the one after start-up) serves as this one.
  if (!m_refreshThread.IsRunning() && !BeginUserRefresh(false)) return;
  m_waitingForRefresh = true;
  {
    CWaitCursor wait;
    ++m_inputWaits;
    EnableInput(false);
    auto ended = [this] { return !m_refreshThread.IsRunning(); };
    if (!PumpMessagesUntil(ended, kRefreshLimitMs + m_refreshWaitMarginMs)) {
      m_refreshThread.Cancel();
      PumpMessagesUntil(ended, m_refreshWaitMarginMs);
    }
    if (--m_inputWaits == 0) EnableInput(true);
  }
  m_waitingForRefresh = false;
  OnUserRefreshFinished();
}

void CMainFrame::OnUserRefreshFinished() {
  if (m_waitingForRefresh) return;  // the waiting caller takes the result itself
  if (auto result = m_refreshThread.TakeResult()) ApplyRefreshResult(*result);
}

void CMainFrame::ApplyRefreshResult(const CUserRefresh::Result& result) {
  // A sign-out or another sign-in since the check began: its result no longer applies.
  if (IsSameAccount(result.account, GetSavedAccount())) {
    switch (DecideRefreshAction(result.outcome)) {
      case RefreshAction::KeepAccount:
        if (result.postResult) ::PostMessage(m_hwnd, WM_USERINFO_CHANGED, 1, 0);
        break;
      case RefreshAction::SignOutSilently:
        SignOutAfterRefresh();
        break;
      case RefreshAction::ForceLogout:
        ShowLangMessage(L"ForceLogout", m_hwnd, 0x40);
        if (IsSameAccount(result.account, GetSavedAccount())) SignOutAfterRefresh();
        break;
      case RefreshAction::ShowError:
        // A reply that names no reason (malformed, or a failure without its texts) still shows
        // one.
        ShowLangMessage(result.outcome.errInfo, m_hwnd, 0x40,
                        result.outcome.errMsg.empty() ? LoadLangMessageTexts(L"JsonFormatErr").text
                                                      : result.outcome.errMsg);
        break;
    }
  }
  EnableUserControls(true);
}

void CMainFrame::SignOutAfterRefresh() {
  ClearSavedAccount();
  ::PostMessage(m_hwnd, WM_USERINFO_CHANGED, 0, 0);
}

void CMainFrame::RunWhileWindowWaits(const std::function<void()>& work) {
  if (!IsUiThread()) {
    work();
    return;
  }
  CWaitCursor wait;
  ++m_inputWaits;
  EnableInput(false);
  std::atomic<bool> done{false};
  std::thread helper = platform::StartThread([&] {
    work();
    done = true;
  });
  PumpMessagesUntil([&] { return done.load(); }, -1);
  helper.join();
  if (--m_inputWaits == 0) EnableInput(true);
}

// ---- The user panel and what it offers ---------------------------------------------------

void CMainFrame::ShowUserPanel(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const RECT rc = GetControlRect(L"userNickname");
  const POINT point = ClientToScreen({rc.left, rc.bottom});
  auto* panel = new CFloatWnd(msg.pSender, point);
  // A panel whose window cannot be made has deleted itself.
  if (!panel->Create(m_hwnd, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) return;
  panel->ShowWindow(true);
  SendMessage(WM_NCACTIVATE, TRUE, 0);  // the caption stays active while the panel has the focus
}

void CMainFrame::CopyUserId() {
  if (SetClipboardText(g_accountName.Get())) ShowLangMessage(L"CopyClipboard", m_hwnd, 0x40);
}

void CMainFrame::OpenCustomerServicePage() {
  OpenUrl(GetServiceSetting(L"Pages", L"CustomerService"), m_hwnd);
}

// ---- IKQCallback -------------------------------------------------------------------------

const char* CMainFrame::GetAppId() {
  static const std::string value = CredentialSetting(L"StoreAppId");
  return value.c_str();
}

const char* CMainFrame::GetMchId() {
  static const std::string value = CredentialSetting(L"StoreMchId");
  return value.c_str();
}

const char* CMainFrame::GetPrivateKey() {
  static const std::string value = CredentialSetting(L"StorePrivateKey");
  return value.c_str();
}

void CMainFrame::OnError(const char* message, int code) {
  if (!message) return;
  const std::wstring text = Utf8ToStdWString(AnsiToUtf8(message));
  WriteLog(L"%s", text);
  const std::wstring content = FormatW(L"message:%s,status:%d", text, code);
  auto report = [content] {
    CAccountApi api;
    api.SetTimeLimit(kErrorReportLimitMs);
    api.CreateDebugLog(L"Tobrin错误通知", content.c_str());
  };
  // From the store SDK's own thread the report goes out there; the UI thread waits for it.
  if (IsUiThread())
    RunWhileWindowWaits(report);
  else
    report();
}
