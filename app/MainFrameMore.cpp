// The main window's dialogs, update check, toolbox, store edition and help page. Operations
// without a body yet do nothing.
#include <sys/stat.h>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/OemConfig.h"
#include "app/SmallDialogs.h"
#include "app/Toast.h"
#include "app/UpdateDlg.h"
#include "app/WebBrowserDlg.h"
#include "common/AppEnv.h"
#include "common/LangData.h"
#include "common/OpenUrl.h"
#include "common/ServiceSettings.h"
#include "online/SavedAccount.h"
#include "online/Update.h"
#include "platform/text.h"

// Whether the toolbox list has been downloaded ("toolbox.dat" in the data folder).
bool ToolboxDataExists() {
  struct stat st {};
  return stat(text::ToPathBytes(GetAppDataPath(L"toolbox.dat")).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

void CMainFrame::ShowAboutDialog() { ShowSmallDialog<CAboutDlg>(m_hwnd); }
void CMainFrame::ShowSettingsDialog() { ShowSmallDialog<CSettingDlg>(m_hwnd); }

void CMainFrame::ShowFeedbackPage() {
  std::wstring base = GetServiceSetting(L"Hosts", L"FeedbackPage");
  while (!base.empty() && base.back() == L'/') base.pop_back();
  const std::wstring title = GetLangText(L"Feedback");
  CWebBrowserDlg browser(base + L"/msg/?a=0&t=0&appid=1061");
  browser.Run(m_hwnd, title, title);
}
void CMainFrame::ShowUserCenter() {}
void CMainFrame::CheckForUpdate() {
  if (g_update.IsRunning()) {
    ShowLangMessage(L"Updating", m_hwnd, 0x40);
    return;
  }
  if (HasNewVersion())
    RunUpdateSetup();
  else
    ShowLangMessage(L"NotUpdate", m_hwnd, 0x40);
}

void CMainFrame::RunUpdateSetup() {
  if (!ShowUpdateDialog(m_hwnd)) return;
  struct stat st {};
  if (stat(text::ToUtf8(GetSetupPath()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  g_update.runInstallerOnExit = 1;  // stays set when the user keeps the window open
  OnExit();
}
void CMainFrame::ShowToolboxPopup(TNotifyUI&) {}
std::wstring CMainFrame::FormatDurationText(int seconds) { return std::to_wstring(seconds); }

void CMainFrame::OpenHelpPage() {
  OpenUrl(GetServiceSetting(L"Hosts", L"HelpPage") + L"/help.html?product_id=61", m_hwnd);
}

void CMainFrame::StartDailyUpdateCheck() {
  if (g_update.IsRunning()) return;
  g_update.notifyWnd = m_hwnd;
  g_update.Start();
}
void CMainFrame::CreateToolbox() {}
void CMainFrame::DestroyToolbox() {}
bool CMainFrame::IsStoreEdition() { return g_oemConfig.Id == L"68"; }

// The store edition signs in with the store's account: a store user signed in while no
// account is saved becomes the saved account; no store user means no saved account.
void CMainFrame::BindChannelAccount() {
  if (!m_channel.load || !m_channel.isLoaded || !m_channel.isLogin) return;
  m_channel.load(this);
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
