// The main window's playback, subtitle highlight, SRT export and hold-to-record.
#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/SrtFile.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PrivateMessages.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/MessageBox.h"

namespace {

// Plays converted text with its subtitles marked, exports them as SRT, and records while the mouse
// button is held. OnPlay starts the engine and posts the playback's id; OnPlayStarted then sets
// the highlight timer, OnPlayFinished kills it, and OnSrtTimer selects the segment at the current
// position in converText. m_paused decides whether OnPlay resumes or starts anew. The recording
// handlers share m_recordingHeld, which makes a take end once whether the button is released or
// the capture is lost.
constexpr UINT kHighlightPeriodMs = 100;
constexpr UINT kInfoIcon = 0x40;

}  // namespace

// ---- Playback ------------------------------------------------------------------------------

void CMainFrame::OnPause() {
  // Makes the next OnPlay resume instead of starting over, and lets OnSrtTimer skip its ticks
  // while the timer itself runs on.
  m_paused = true;
  m_engine.SetState(PlayerStatePause);
  ShowWindow(L"btnPlay", true);
  ShowWindow(L"btnPause", false);
}

void CMainFrame::OnPlay() {
  if (m_paused) {
    m_paused = false;
    m_engine.SetState(PlayerStateResume);
  } else {
    m_engine.PlayAsync();
    // The start is handled later from the message queue, so the playback may be over or replaced
    // by then; the id lets OnPlayStarted tell.
    PostMessage(WM_PLAY_STARTED, m_engine.GetLastPlaybackId(), 0);
  }
  ShowWindow(L"btnPlay", false);
  ShowWindow(L"btnPause", true);
}

void CMainFrame::OnPlayStarted(WPARAM playbackId) {
  // A start overtaken by a newer playback is that playback's business.
  if (!m_engine.IsCurrentPlayback(playbackId)) return;
  m_highlight.Reset();
  // A nonzero id means a timer of an earlier playback is still set.
  if (m_highlightTimerId) {
    ::KillTimer(m_hwnd, m_highlightTimerId);
    m_highlightTimerId = 0;
  }
  // A playback that ended at once (its end was handled before this start) gets no timer.
  if (playbackId != m_finishedPlayback) {
    ::SetTimer(m_hwnd, kTimerHighlight, kHighlightPeriodMs);
    m_highlightTimerId = kTimerHighlight;
  }
  // OnSrtTimer searches with the selection's end as its reference, so an empty selection at 0 puts
  // the new playback at the start of the text.
  if (auto* edit = FindControl<CRichEditUI>(L"converText")) edit->SetSel(0, 0);
}

void CMainFrame::OnPlayFinished(WPARAM playbackId) {
  // Remembered for a start message that comes late. If playback 7 ends first, 7 is stored here,
  // and OnPlayStarted(7) finds the match and sets no timer, which nothing would stop afterwards.
  m_finishedPlayback = playbackId;
  if (m_highlightTimerId) {
    ::KillTimer(m_hwnd, m_highlightTimerId);
    m_highlightTimerId = 0;
  }
  ShowWindow(L"btnPlay", true);
  ShowWindow(L"btnPause", false);
  m_paused = false;
}

// ---- Subtitle highlight --------------------------------------------------------------------

std::wstring CMainFrame::ConvertChineseDigit(const std::wstring& text) {
  // The leading :: picks the free function; without it the method would call itself endlessly.
  return ::ConvertChineseDigit(text);
}

void CMainFrame::OnSrtTimer() {
  if (m_paused) return;
  const int64_t position = PlayPositionToTicks(m_engine.GetCurrentTime());
  std::wstring key;
  auto lookup = [this](int64_t at, std::wstring& text) { return m_engine.FindSegmentAt(at, text); };
  // A false result ends the tick before the edit's text is fetched, which matters for a timer that
  // fires every 100 ms.
  if (!m_highlight.EnterSegment(position, lookup, key)) return;
  DebugPrint(L"[Zorad2Avu] OnSrtTimer ms=%lld current=%d\n", static_cast<long long>(position),
             m_highlight.LastSegment());
  if (key.empty()) {
    DebugPrint(L"[Zorad2Avu] test is empty, srt total = %d\n", m_engine.GetSegmentCount());
    return;
  }
  auto* edit = FindControl<CRichEditUI>(L"converText");
  if (!edit) return;
  int selStart = 0, selEnd = 0;
  edit->GetSel(selStart, selEnd);
  // The selection's end tells the search how far the text has been followed: after a match at
  // 10-14 the next call passes 14. A selection made by the user moves this point too.
  auto found = m_highlight.Search(key, edit->GetText(), selEnd);
  if (!found) return;
  edit->SetSel(found->start, found->end);
  edit->ScrollToSelection();
  DebugPrint(L"[Zorad2Avu] OnSrtTimer key = %s index=%d (%d-%d) \n", key, m_highlight.LastSegment(),
             found->start, found->end);
}

// ---- SRT export ----------------------------------------------------------------------------

bool CMainFrame::WriteSrtFile(const std::wstring& mediaPath, const std::vector<SrtEntry>& entries) {
  const std::wstring suggested = SuggestedSrtName(mediaPath);
  const std::wstring folder = SrtSaveFolder(mediaPath, g_appDataFolder, g_config.SavePath.Get());
  std::wstring path;
  // A chooser set in m_srtPathChooser takes the place of the file dialog.
  bool chosen = m_srtPathChooser ? m_srtPathChooser(folder, suggested, path)
                                 : RunSaveFileChooser(nullptr, folder, suggested, path);
  // Cancelling and a failed write both return false, so callers announce a save only when the file
  // was written.
  if (!chosen || path.empty()) return false;
  int error = WriteSrtEntries(path, entries);
  if (error != 0) {
    WriteLog(L"WriteSrtFile failed: %s (errno %d)", path, error);
    return false;
  }
  return true;
}

void CMainFrame::OnSaveSrt() {
  std::wstring source;
  // Only a single file names its subtitles without doubt; with none or several, source stays
  // empty. Rows of the result list go through SaveSrtForItem.
  if (m_currentMode == ConvertModeAudio && m_audioFiles.size() == 1)
    source = m_audioFiles[0];
  else if (m_currentMode == ConvertModeVideo && m_videoFiles.size() == 1)
    source = m_videoFiles[0];
  if (source.empty()) {
    MessageBoxW(m_hwnd, L"保存SRT文件出错", L"", MB_OK);
    return;
  }
  auto entries = m_subtitleMap.Find(source);
  if (!entries) return;
  if (WriteSrtFile(source, *entries)) ShowLangMessage(L"SRTSave", m_hwnd, kInfoIcon);
}

void CMainFrame::SaveSrtForItem(TNotifyUI& msg) {
  if (!FindControl(L"listFiles")) return;
  CControlUI* row = msg.pSender ? msg.pSender->GetParent() : nullptr;
  while (row && std::wstring(row->GetClass()) != L"ListContainerElementUI") row = row->GetParent();
  if (!row) return;
  CControlUI* play = m_pm.FindSubControlByName(row, L"btnPlayItem");
  if (!play) return;
  // AddResultListItem stored the media path in this button, and the same path is the key of
  // m_subtitleMap.
  const std::wstring media = play->GetUserData();
  auto entries = m_subtitleMap.Find(media);
  if (!entries) return;
  if (WriteSrtFile(media, *entries)) ShowLangMessage(L"SRTSave", m_hwnd, kInfoIcon);
}

// ---- Hold-to-record ------------------------------------------------------------------------

LRESULT CMainFrame::OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  CControlUI* button = FindControl(L"btnRecord");
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Presses that don't hit the visible record button go to the base class, which handles the rest
  // of the window.
  if (GetMainPage() != 3 || !button || !button->IsVisible() ||
      !PtInRect(GetControlRect(L"btnRecord"), pt))
    return WindowImplBase::OnLButtonDown(uMsg, wParam, lParam, bHandled);

  // The refresh can clear the saved account, hence the second look. With no account from the
  // outset the take is still recorded, and StartConvert asks for the login.
  if (!g_accountName.Get().empty()) {
    RefreshUserInfo(false);
    if (g_accountName.Get().empty()) return 0;  // signed out meanwhile
  }
  // With the capture held, the release reaches this window even when the pointer has left it. The
  // flag is set before StartRecord because OnRecordFailed relies on it to give the capture back.
  SetCapture();
  m_recordingHeld = true;
  ShowWindow(L"Recording", true);
  if (!m_animation.IsRunning()) m_animation.Start(kTimerRecording);
  ShowWindow(L"btnRecord", false);
  if (!m_recorder.StartRecord(GetAppDataPath(L"record.wav"), true)) OnRecordFailed();
  return 0;
}

LRESULT CMainFrame::OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (!m_recordingHeld) return WindowImplBase::OnLButtonUp(uMsg, wParam, lParam, bHandled);
  EndHeldRecording();
  if (!m_recorder.StopRecord()) ShowLangMessage(L"StopRecordFail", m_hwnd, kInfoIcon);
  return 0;
}

void CMainFrame::OnCaptureChanged() {
  // Once the capture is gone the button's release may never arrive, so the loss counts as the
  // release.
  if (!m_recordingHeld) return;
  BOOL handled = TRUE;
  OnLButtonUp(WM_LBUTTONUP, 0, 0, handled);
}

void CMainFrame::EndHeldRecording() {
  if (m_recordingHeld) {
    // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED: OnCaptureChanged then
    // sees false and returns instead of ending the take a second time.
    m_recordingHeld = false;
    ReleaseCapture();
  }
  ShowWindow(L"Recording", false);
  m_animation.Stop();
  ShowWindow(L"btnRecord", true);
  ShowWindow(L"btnStopR2T", false);
}

void CMainFrame::OnRecordFailed() {
  EndHeldRecording();
  ShowLangMessage(L"StartRecordFail", m_hwnd, kInfoIcon);
}

void CMainFrame::OnRecordComplete() {
  ShowWindow(L"recordText", true);
  ShowWindow(L"recordHint", false);
  ShowWindow(L"comboLangRecord", false);
  ShowWindow(L"scanRecordConv", true);
  if (!m_animation.IsRunning()) m_animation.Start(kTimerScanRecord);
  ShowWindow(L"btnRecord", false);

  const bool exists = IsRegularFile(GetAppDataPath(L"record.wav"));
  // After a successful start the scan stays on screen, and OnFileConverted or OnConvertFinished
  // puts the page back.
  if (exists && StartConvert()) return;
  // No run: the page goes back to where it was, so the user can record again.
  ShowScanAnimation(false, kTimerScanRecord);
  ShowWindow(L"btnRecord", true);
  ShowRecordPageFor(!GetDlgItemText(L"recordText").empty());
  if (!exists) ShowLangMessage(L"RecordFileNotExist", m_hwnd, kInfoIcon);
}
