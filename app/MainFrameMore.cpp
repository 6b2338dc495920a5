// The main window's dialogs, update check, toolbox, store edition and help page. Operations
// without a body yet do nothing.
#include <sys/stat.h>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/Toast.h"
#include "common/AppEnv.h"
#include "common/LangData.h"
#include "common/OpenUrl.h"
#include "common/ServiceSettings.h"
#include "platform/text.h"

// Whether the toolbox list has been downloaded ("toolbox.dat" in the data folder).
bool ToolboxDataExists() {
  struct stat st {};
  return stat(text::ToPathBytes(GetAppDataPath(L"toolbox.dat")).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

void CMainFrame::ShowAboutDialog() {}
void CMainFrame::ShowSettingsDialog() {}
void CMainFrame::ShowFeedbackPage() {}
void CMainFrame::ShowUserCenter() {}
void CMainFrame::CheckForUpdate() {}
void CMainFrame::RunUpdateSetup() {}
void CMainFrame::ShowToolboxPopup(TNotifyUI&) {}
std::wstring CMainFrame::FormatDurationText(int seconds) { return std::to_wstring(seconds); }

void CMainFrame::OpenHelpPage() {
  OpenUrl(GetServiceSetting(L"Hosts", L"HelpPage") + L"/help.html?product_id=61", m_hwnd);
}

void CMainFrame::StartDailyUpdateCheck() {}
void CMainFrame::CreateToolbox() {}
void CMainFrame::DestroyToolbox() {}
bool CMainFrame::IsStoreEdition() { return false; }
void CMainFrame::BindChannelAccount() {}
void CMainFrame::ChannelShutdown() {}
void CMainFrame::ShowNotSupportedNotice() { ShowLangMessage(L"NotSupportXP", m_hwnd, 0x40); }
void CMainFrame::ShowRefreshPendingToast() {
  ShowToast(m_hwnd, GetLangText(L"LogingRetry"), false, 1000);
}
