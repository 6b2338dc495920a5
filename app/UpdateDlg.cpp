/*
 * Shows the change log and runs the installer download behind a modal window. StartDownload
 * launches a thread that shares only m_state with the dialog; its progress and outcome come back
 * as posted messages to HandleCustomMessage on the UI thread. Every way out ends in EndThread, at
 * the latest from the destructor, so m_thread is joined or detached before it is destroyed.
 * ShowUpdateDialog reads downloadDone once the modal loop is over.
 */
#include "app/UpdateDlg.h"

#include <chrono>

#include "app/MessageDlg.h"
#include "common/LangData.h"
#include "online/Update.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DPI.h"

namespace {

constexpr int kShrinkPixels = 200;
constexpr UINT kDialogStyle = 0x96C80000;

}  // namespace

CUpdateDlg::CUpdateDlg() = default;

CUpdateDlg::~CUpdateDlg() { EndThread(0); }

// A thread still running is left to finish on its own: it holds the shared state, not us.
void CUpdateDlg::EndThread(int waitMs) {
  // The poster goes first, so the download no longer posts to a window that is closing.
  if (m_state) m_state->SetPoster(nullptr);
  // Joining or detaching leaves the thread not joinable, so a repeated call, such as the
  // destructor's after CancelDownload, stops here.
  if (!m_thread.joinable()) return;
  m_state->stop = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // std::thread has no timed join, so the finished flag is polled every 20 ms. The calling thread
  // is blocked meanwhile.
  while (!m_state->finished && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (m_state->finished)
    m_thread.join();
  else
    m_thread.detach();
}

void CUpdateDlg::OnFinalMessage(HWND hwnd) { WindowImplBase::OnFinalMessage(hwnd); }

LRESULT CUpdateDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  DestroyWindow();
  bHandled = TRUE;
  return 0;
}

CDuiString CUpdateDlg::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

void CUpdateDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) InitControls();
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CUpdateDlg::InitControls() {
  changelog = LoadChangelog();
  // The control's own text serves as the format into which the installed version is put.
  if (CControlUI* description = FindControl(L"Description"))
    description->SetText(
        FormatLangW(std::wstring_view(description->GetText()), GetInstalledVersion()));
  SetDlgItemTextW(L"Title", GetLangText(L"ProductName"));
  if (auto* content = FindControl<CRichEditUI>(L"Content")) {
    if (CScrollBarUI* bar = content->GetVerticalScrollBar()) {
      bar->SetShowButton1(false);
      bar->SetShowButton2(false);
      bar->SetFixedWidth(12);
      bar->SetThumbNormalImage(
          L"file='../default/button/scroll.png' source='0,0,12,20' corner='2,6,2,6'");
      bar->SetThumbHotImage(
          L"file='../default/button/scroll.png' source='12,0,24,20' corner='2,6,2,6'");
      bar->SetThumbPushedImage(
          L"file='../default/button/scroll.png' source='24,0,36,20' corner='2,6,2,6'");
    }
    content->SetText(changelog);
  }
}

void CUpdateDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  // With no download running, EndThread returns at once and this simply closes the window.
  if (name == L"btnClose" || name == L"Cancel")
    CancelDownload();
  else if (name == L"LaterReminder")
    Close(1);
  else if (name == L"Update")
    StartDownload();
}

void CUpdateDlg::StartDownload() {
  // One download at a time: a second start would assign over a joinable thread, which terminates
  // the program.
  if (m_thread.joinable()) return;
  for (const wchar_t* name : {L"layName", L"layContent", L"LaterReminder", L"Update"})
    ShowWindow(name, false);
  ShowWindow(L"Cancel", true);
  ShowWindow(L"layDownload", true);
  CDPI* dpi = m_pm.GetDPIObj();
  const int shrink = dpi ? dpi->Scale(kShrinkPixels) : kShrinkPixels;
  const RECT rect = GetWindowRect();
  ResizeClient(rect.right - rect.left, rect.bottom - rect.top - shrink);
  MoveWindow(rect.left, rect.top);

  m_state = std::make_shared<SetupDownloadState>();
  // The handle is copied so that the callback does not capture the dialog, which the thread may
  // outlive.
  const HWND window = m_hwnd;
  m_state->SetPoster(
      [window](UINT message, WPARAM wParam) { ::PostMessage(window, message, wParam, 0); });
  // The thread's own shared pointer keeps the state alive after a detach.
  auto state = m_state;
  m_thread = platform::StartThread([state] { DownloadSetup(state); });
}

void CUpdateDlg::CancelDownload(int waitMs) {
  EndThread(waitMs);
  Close(1);
}

LRESULT CUpdateDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_DOWNLOAD_PROGRESS:
      if (auto* progress = FindControl<CProgressUI>(L"progress"))
        progress->SetValue(static_cast<int>(wParam));
      break;
    case WM_DOWNLOAD_COMPLETE:
      // The message may arrive just before the thread ends, so it gets up to 30 seconds to finish.
      EndThread(30000);
      downloadDone = true;
      Close(1);
      break;
    case WM_DOWNLOAD_FAILED:
      ShowLangMessage(L"DownloadFailure", m_hwnd, 0x40);
      Close(1);
      break;
    default:
      break;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

bool ShowUpdateDialog(HWND owner) {
  auto dialog = std::make_unique<CUpdateDlg>();
  // Created without WS_VISIBLE so that it can be centred before it appears.
  if (!dialog->Create(owner, L"", kDialogStyle & ~WS_VISIBLE, 0)) return false;
  dialog->CenterWindow();
  dialog->ShowModal();
  // Copied out because the next line destroys the dialog.
  const bool done = dialog->downloadDone;
  dialog.reset();  // a download still running keeps only its own state
  return done;
}
