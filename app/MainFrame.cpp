#include "app/MainFrame.h"

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() { PostQuitMessage(0); }

CDuiString CMainFrame::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

LRESULT CMainFrame::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  DragAcceptFiles(m_hwnd, TRUE);  // drops arrive as WM_DROPFILES
  return WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
}

void CMainFrame::Init() {}

void CMainFrame::OnWindowInit() {}

void CMainFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) OnWindowInit();
  else if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CMainFrame::OnClick(TNotifyUI& msg) {
  const CDuiString& name = msg.pSender->GetName();
  if (name == L"btnClose") OnExit();
  else if (name == L"btnMin") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"btnMax") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void CMainFrame::OnExit() { Close(1); }

LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  FadeInOut(100, AW_HIDE | AW_BLEND);
  bHandled = FALSE;  // the default handling destroys the window
  return 0;
}

LRESULT CMainFrame::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    OnExit();  // never destroyed directly under running work
    return 0;
  }
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void CMainFrame::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}
