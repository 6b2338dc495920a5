// The main window's file lists and conversion runs. Operations without a body yet do nothing.
#include "app/MainFrame.h"

#include "app/MessageDlg.h"
#include "common/LangData.h"
#include "online/SavedAccount.h"

void CMainFrame::OnAddAudioFiles() {}
void CMainFrame::OnAddVideoFiles() {}
void CMainFrame::OnDropFiles(HDROP) {}
bool CMainFrame::AddMediaFromFolder(const std::wstring&, int) { return false; }
bool CMainFrame::IsAudioFile(const std::wstring&) { return false; }
bool CMainFrame::IsVideoFile(const std::wstring&) { return false; }
void CMainFrame::UpdateAddPage(int) {}

void CMainFrame::ResetAudioPage() {
  SelectTab(L"tabAddAudio", 0);
  m_audioFiles.clear();
  ShowWindow(L"btnAddAudio", true);
  ShowWindow(L"btnZorad2Avu", false);
  ShowWindow(L"btnStopA2T", false);
  ShowWindow(L"scanAudio", false);
  ShowWindow(L"comboLangAudio", true);
  EnableWindow(L"Back-Audio", true);
}

void CMainFrame::ResetVideoPage() {
  SelectTab(L"tabAddVideo", 0);
  m_videoFiles.clear();
  ShowWindow(L"btnAddVideo", true);
  ShowWindow(L"btnVideo2Txt", false);
  ShowWindow(L"btnStopV2T", false);
  ShowWindow(L"scanVideo", false);
  ShowWindow(L"comboLangVideo", true);
  EnableWindow(L"Back-Video", true);
}

void CMainFrame::ShowFunctionPage(int mode) {
  if (g_accountName.Get().empty()) {
    Login();
    if (g_accountName.Get().empty()) return;
  }
  if (mode == ConvertModeRecord) {
    if (m_refreshThread.IsRunning()) {
      ShowRefreshPendingToast();
      return;
    }
    m_transcript.clear();
  }
  SelectMainPage(mode);
  m_currentMode = ConvertMode(mode);
}

void CMainFrame::StartPageConvert(int) {}
bool CMainFrame::StartConvert() { return false; }
void CMainFrame::ConvertWorker() {}
int CMainFrame::CheckFileForConvert(const std::wstring&, std::wstring&, int&) { return 0; }
void CMainFrame::SetConvertingTitle(int, int) {}
void CMainFrame::OnConvertProgress(int, bool) {}
void CMainFrame::OnConvertStarted(int, int) {}
void CMainFrame::OnConvertFinished(int) {}
void CMainFrame::StopConvert(int) {}

void CMainFrame::OnExit() {
  if (m_engine.IsPlaying()) {
    m_engine.SetState(PlayerStateStop);
    m_engine.WaitPlayerThread(1000);
  }
  if (m_workerThread.IsStarted()) {
    if (m_workerThread.IsRunning() && !ConfirmStopRun(L"IsConverting", L"Exit")) return;
    m_cancel = true;
    m_engine.SetStopFlag(true);
    m_converter.SetStop(true);
    m_workerThread.Wait(5000);
  }
  Close(1);
}

bool CMainFrame::ConfirmStopRun(const wchar_t* messageKey, const wchar_t* yesTextKey) {
  return ShowLangMessage(messageKey, m_hwnd, 4, {}, GetLangText(yesTextKey)) != 7;
}
