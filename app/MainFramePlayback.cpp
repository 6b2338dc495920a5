// The main window's playback, subtitle highlight, SRT export and hold-to-record.
// Operations without a body yet do nothing; the mouse messages go on to the default handling.
#include "app/MainFrame.h"

void CMainFrame::OnPlay() {}
void CMainFrame::OnPause() {}
void CMainFrame::OnPlayStarted() {}
void CMainFrame::OnPlayFinished(WPARAM) {}
void CMainFrame::OnSrtTimer() {}
void CMainFrame::OnSaveSrt() {}
void CMainFrame::SaveSrtForItem(TNotifyUI&) {}
void CMainFrame::OnRecordComplete() {}
void CMainFrame::OnRecordFailed() {}

LRESULT CMainFrame::OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  return WindowImplBase::OnLButtonDown(uMsg, wParam, lParam, bHandled);
}

LRESULT CMainFrame::OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  return WindowImplBase::OnLButtonUp(uMsg, wParam, lParam, bHandled);
}
