// The main window's user display, sign-in and sign-out. Operations without a body yet do
// nothing.
#include "app/MainFrame.h"

void CMainFrame::Login() {}
void CMainFrame::Logout() {}
void CMainFrame::UpdateUserDisplay(bool) {}
void CMainFrame::RefreshUserInfo(bool) {}
void CMainFrame::StartUserRefreshThread() {}
void CMainFrame::ShowUserPanel(TNotifyUI&) {}
void CMainFrame::CopyUserId() {}
