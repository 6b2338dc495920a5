// The main window's user display, sign-in and sign-out. Operations without a body yet do
// nothing.
#include "app/LangMessage.h"
#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "online/AccountApi.h"
#include "online/SavedAccount.h"

void CMainFrame::Login() {}
void CMainFrame::Logout() {}
void CMainFrame::StartUserRefreshThread() {}
void CMainFrame::ShowUserPanel(TNotifyUI&) {}
void CMainFrame::CopyUserId() {}

namespace {

// The nickname area's text measure in font 5, in 96-DPI pixels; 0 when it cannot be measured.
int NicknameTextWidth(CPaintManagerUI& pm, const std::wstring& text) {
  const int scale = pm.GetScale() > 0 ? pm.GetScale() : 100;
  return pm.MeasureText(5, text).cx * 100 / scale;
}

// The text shortened to about `room` pixels plus "..." when it is wider than 100 pixels.
std::wstring ElideForWidth(CPaintManagerUI& pm, const std::wstring& text, float room) {
  const int width = NicknameTextWidth(pm, text);
  if (width <= 100) return text;
  const size_t n =
      static_cast<size_t>(room / static_cast<float>(width) * static_cast<float>(text.size()));
  return text.substr(0, n) + L"...";
}

}  // namespace

void CMainFrame::UpdateUserDisplay(bool signedIn) {
  auto* layout = FindControl<CControlUI>(L"LayoutNickname");
  if (!signedIn) {
    if (layout) layout->SetFixedWidth(80);
    SetDlgItemTextW(L"userNickname", L"");
    SelectTab(L"tabUser", 0);
    return;
  }
  const SavedAccount account = GetSavedAccount();
  const std::wstring shortName = ElideForWidth(m_pm, account.nickName, 80.0f);
  const int measured = m_pm.MeasureText(5, shortName).cx;
  int width = measured > 0 ? measured + 44 : 100;
  const int scale = m_pm.GetScale() > 0 ? m_pm.GetScale() : 100;
  if (scale == 200) width = static_cast<int>(width * 1.2);
  width = width * 100 / scale + 22;

  const wchar_t* source = account.loginType == 2   ? L"'32,0,48,16'"
                          : account.loginType == 3 ? L"'16,0,32,16'"
                                                   : L"'48,0,64,16'";
  SetControlBkImage(
      L"userNickname",
      std::wstring(L"file='images/frame_btn_login.png' dest='8,13,24,29' source=") + source);
  SetDlgItemTextW(L"userNickname", L"{f 5}" + account.nickName + L"{/f}{x 6}{i images/arrow.png}");
  if (layout) layout->SetFixedWidth(width);
  SelectTab(L"tabUser", 1);
}

void CMainFrame::RefreshUserInfo(bool postResult) {
  // Runs inline on the UI thread before a run, and on the refresh thread after start-up: the
  // controls and boxes are always the UI thread's.
  auto enableUserControls = [this](bool enable) {
    RunOnUiThread([this, enable] {
      EnableWindow(L"userNickname", enable);
      EnableWindow(L"btnLogin", enable);
    });
  };
  auto signOut = [this] {
    ClearSavedAccount();
    ::PostMessage(m_hwnd, WM_USERINFO_CHANGED, 0, 0);
  };

  enableUserControls(false);
  const SavedAccount account = GetSavedAccount();
  const std::wstring password = account.loginType == 1
                                    ? std::wstring()
                                    : GetServiceSetting(L"Credentials", L"AccountPassword");
  std::wstring errInfo, errMsg;
  if (CAccountApi().GetUserInfo(account.accountName, password, account.loginType, errInfo,
                                errMsg)) {
    if (postResult) ::PostMessage(m_hwnd, WM_USERINFO_CHANGED, 1, 0);
  } else if (errInfo == L"SignErr" || errInfo == L"UserNotExist") {
    signOut();
  } else if (errInfo == L"ForceLogout") {
    ShowLangMessage(L"ForceLogout", m_hwnd, 0x40);
    signOut();
  } else {
    // A reply that names no reason (malformed, or a failure without its texts) still shows one.
    ShowLangMessage(errInfo, m_hwnd, 0x40,
                    errMsg.empty() ? LoadLangMessageTexts(L"JsonFormatErr").text : errMsg);
  }
  enableUserControls(true);
}
