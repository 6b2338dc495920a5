// The main window's dialogs, update check, toolbox, store edition and help page. Operations
// without a body yet do nothing.
#include <sys/stat.h>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/OemConfig.h"
#include "app/SmallDialogs.h"
#include "app/Toast.h"
#include "app/UpdateDlg.h"
#include "app/UserCenterDlg.h"
#include "app/WebBrowserDlg.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/LangData.h"
#include "common/OpenUrl.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "online/SavedAccount.h"
#include "online/Toolbox.h"
#include "online/ToolboxData.h"
#include "online/Update.h"
#include "platform/text.h"
#include "platform/ui/WaitCursor.h"

// Serves the main window's side commands: dialogs, update check, toolbox popup, help page and the
// store's sign-in. The manual check, the daily check and the installer launch share g_update,
// whose running state keeps two checks from overlapping. m_toolbox is a raw pointer owned here
// between CreateToolbox and DestroyToolbox, and it is null outside that span. The store's
// functions are reached through m_channel, whose entries may be unset and are tested before the
// first call.
UINT CMainFrame::ShowAboutDialog() { return ShowSmallDialog<CAboutDlg>(m_hwnd); }
UINT CMainFrame::ShowSettingsDialog() { return ShowSmallDialog<CSettingDlg>(m_hwnd); }
UINT CMainFrame::ShowUserCenter() { return ShowSmallDialog<CUserCenterDlg>(m_hwnd); }

UINT CMainFrame::ShowMessageCopyDialog() {
  if (g_config.RemindWhenCopy == 0) return 0;
  return ShowSmallDialog<CMessageCopyDlg>(m_hwnd);
}

void CMainFrame::ShowFeedbackPage() {
  // Trailing slashes are cut because the path added below brings its own: "host//" becomes "host"
  // and then "host/msg/". The empty test must come first, as back() on an empty string is
  // undefined.
  std::wstring base = GetServiceSetting(L"Hosts", L"FeedbackPage");
  while (!base.empty() && base.back() == L'/') base.pop_back();
  const std::wstring title = GetLangText(L"Feedback");
  CWebBrowserDlg browser(base + L"/msg/?a=0&t=0&appid=1061");
  browser.Run(m_hwnd, title, title);
}
void CMainFrame::CheckForUpdate() {
  if (g_update.IsRunning()) {
    ShowLangMessage(L"Updating", m_hwnd, 0x40);
    return;
  }
  bool newer = false;
  {
    // The inner scope ends the wait cursor before a dialog or message box appears.
    CWaitCursor wait;
    newer = HasNewVersion();
  }
  if (newer)
    RunUpdateSetup();
  else
    ShowLangMessage(L"NotUpdate", m_hwnd, 0x40);
}

void CMainFrame::RunUpdateSetup() {
  if (!ShowUpdateDialog(m_hwnd)) return;
  struct stat st {};
  // Only a regular file lets the window close; a missing setup file or a folder of that name
  // returns before the flag is set.
  if (stat(text::ToPathBytes(GetSetupPath()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  g_update.runInstallerOnExit = 1;  // stays set when the user keeps the window open
  OnExit();
}
void CMainFrame::ShowToolboxPopup(TNotifyUI& msg) {
  if (!m_toolbox || !msg.pSender || !ToolboxDataExists()) return;
  const RECT button = msg.pSender->GetPos();
  // The popup hangs from the button's bottom left corner, turned from client into screen
  // coordinates.
  const POINT corner = ClientToScreen({button.left, button.bottom});
  m_toolbox->Show(msg.pSender, corner.x, corner.y);
}

void CMainFrame::OpenHelpPage() {
  OpenUrl(GetServiceSetting(L"Hosts", L"HelpPage") + L"/help.html?product_id=61", m_hwnd);
}

void CMainFrame::StartDailyUpdateCheck() {
  if (g_update.IsRunning()) return;
  // Set before Start, so the window is known from the first moment of the check.
  g_update.notifyWnd = m_hwnd;
  g_update.Start();
}
void CMainFrame::CreateToolbox() {
  if (m_toolbox) return;
  m_toolbox = new CToolbox;
  const std::wstring code = g_oemConfig.Toolbox.empty() ? L"zorad2avu" : g_oemConfig.Toolbox;
  m_toolbox->CheckForUpdate(code, m_hwnd, WM_TOOLBOX_READY);
}
void CMainFrame::DestroyToolbox() {
  // The null lets CreateToolbox build a new object later and makes ShowToolboxPopup return early.
  delete m_toolbox;
  m_toolbox = nullptr;
}
bool CMainFrame::IsStoreEdition() { return g_oemConfig.Id == L"68"; }

// The store edition signs in with the store's account: a store user signed in while no
// account is saved becomes the saved account; no store user means no saved account.
void CMainFrame::BindChannelAccount() {
  if (!m_channel.load || !m_channel.isLoaded || !m_channel.isLogin) return;
  m_channel.load(this);
  // Asked again because load may have failed.
  if (!m_channel.isLoaded()) return;
  if (!m_channel.isLogin()) {
    ClearSavedAccount();
    return;
  }
  if (!g_accountName.Get().empty()) return;
  const std::wstring userId = m_channel.userId();
  const std::wstring userName = m_channel.userName();
  if (!userId.empty()) SaveAccount(userId.c_str(), userName.c_str(), 5, L"");
}

void CMainFrame::ChannelShutdown() {
  if (m_channel.isLoaded && m_channel.isLoaded() && m_channel.uninit) m_channel.uninit();
}
void CMainFrame::ShowNotSupportedNotice() { ShowLangMessage(L"NotSupportXP", m_hwnd, 0x40); }
void CMainFrame::ShowRefreshPendingToast() {
  ShowToast(m_hwnd, GetLangText(L"LogingRetry"), false, 1000);
}
