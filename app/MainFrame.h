#pragma once
// The program's main window: built from "skin.xml" with the pages of "tabMain" (0 home,
// 1 audio, 2 video, 3 record, 4 single result, 5 result list). It routes notifications,
// clicks, menu commands, worker messages and timers to its operations; the work itself lives
// in the operations' own files (MainFrameRun.cpp, MainFrameResults.cpp, MainFramePlayback.cpp,
// MainFrameUser.cpp, MainFrameMore.cpp). Everything here runs on the UI thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChannelCalls.h"
#include "app/ConvertResult.h"
#include "app/MainMenu.h"
#include "app/ScanAnimation.h"
#include "app/SubtitleHighlight.h"
#include "app/SubtitleMap.h"
#include "app/UserRefresh.h"
#include "app/WorkerThread.h"
#include "common/Config.h"
#include "engine/AudioEngine.h"
#include "engine/AudioRecorder.h"
#include "engine/MediaConverter.h"
#include "kq/KQ.h"
#include "platform/ui/UIlib.h"

class CToolbox;

// Changes the message filter of the window system; 0 where there is none.
int CallChangeWindowMessageFilter(UINT message, DWORD action);

class CMainFrame : public WindowImplBase, public IKQCallback {
 public:
  static constexpr const wchar_t* kWindowClassName = L"QelATConvertWindowClass";

  CMainFrame();
  ~CMainFrame() override;

  // ---- Window --------------------------------------------------------------------------
  LPCTSTR GetWindowClassName() const override { return kWindowClassName; }
  void OnFinalMessage(HWND hwnd) override;
  void Init() override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"skin.xml"; }
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override { return 0; }
  void Notify(TNotifyUI& msg) override;

  // ---- Frame ---------------------------------------------------------------------------
  void OnWindowInit();
  void OnTabSelect(TNotifyUI& msg);
  void OnMenuCommand(MenuCmd* record);
  void ShowMainMenu();
  // Opens a menu layout for this window at the screen point, or at the pointer when null; the
  // opener (may be null) is the control whose click opened it.
  void ShowContextMenu(LPCTSTR menuFile, const POINT* point, CControlUI* opener = nullptr);
  void ShowScanAnimation(bool show, UINT_PTR timerId);
  void StepScanAnimation(LPCTSTR controlName);
  // Applies the main monitor's DPI to the layout scale.
  void ApplyDpiScaling();
  int GetMainPage();
  bool SelectTab(LPCTSTR name, int page);
  void SelectMainPage(int page);
  // "Back2": stops playback and leaves the result pages for the page of the current mode.
  void LeaveResultPage();
  void PlayListItem(TNotifyUI& msg);
  // The back buttons of the audio, video and record pages: empty the page and go home.
  void ClearAudioPage();
  void ClearVideoPage();
  void ClearRecordPage();
  // "btnRecordClear": the transcript and its box emptied, the page back to its hint.
  void ClearRecordText();
  // "recordText" changed: its tools show with text, the hint and language list without.
  void OnRecordTextChanged(TNotifyUI& msg);
  // The record page with a transcript (its box and the copy and clear buttons) or without one
  // (the hint, the language list and the record button).
  void ShowRecordPageFor(bool hasTranscript);
  // A language list's new selection becomes the setting AudioLang (written at once).
  void OnLanguageComboSelect(TNotifyUI& msg);
  // The duration label of the mode (1 audio, 2 video, 3 record) shows the seconds.
  void ShowDurationLabel(int seconds, int mode);
  // Small lookups and actions on named controls; a missing control gives 0 or false.
  int GetFileListCount();
  bool SelectTabPage(int page, LPCTSTR name, bool animated);
  bool IsControlEnabled(LPCTSTR name);
  void SendControlNotify(LPCTSTR name, LPCTSTR type);

  // ---- Files and the conversion run ----------------------------------------------------
  // Empties both lists and asks for files; false when the user information is still being
  // refreshed (with a toast) or the dialog was cancelled.
  bool ChooseFiles(const wchar_t* filter, std::vector<std::wstring>& paths);
  void OnAddAudioFiles();
  void OnAddVideoFiles();
  void OnDropFiles(HDROP drop);
  bool AddMediaFromFolder(const std::wstring& folder, int page, bool* refused = nullptr);
  static bool IsAudioFile(const std::wstring& path);
  static bool IsVideoFile(const std::wstring& path);
  void UpdateAddPage(int mode);
  // The audio or video page back to its first step with an empty list.
  void EmptyAddPage(int mode);
  // "cancleAudioFiles", "cancleVideoFiles": the page empty and ready for another choice.
  void ResetAddPage(int mode);
  void ResetAudioPage();
  void ResetVideoPage();
  void ShowFunctionPage(int mode);
  void StartPageConvert(int mode);
  void StartAudioConvert() { StartPageConvert(ConvertModeAudio); }
  void StartVideoConvert() { StartPageConvert(ConvertModeVideo); }
  bool StartConvert();
  // The run on the worker thread, over the copy of the list taken when it started.
  void ConvertWorker(int mode, const std::vector<std::wstring>& files);
  int CheckFileForConvert(const std::wstring& path, std::wstring& outPath, int& outSeconds);
  void SetConvertingTitle(int mode, int index);
  void OnConvertProgress(int itemCode, bool final);
  void OnConvertStarted(int mode, int index);
  // how: lParam of WM_CONVERT_FINISHED (kRunEndedWithoutAnySuccess or kRunEndedEarlyAfterSuccess).
  void OnConvertFinished(int mode, LPARAM how = 0);
  void StopConvert(int mode);
  void OnExit();
  // Asks whether a running conversion may be stopped (the box of messageKey with a Yes button
  // labelled by yesTextKey); true for Yes.
  bool ConfirmStopRun(const wchar_t* messageKey, const wchar_t* yesTextKey);

  // ---- Results -------------------------------------------------------------------------
  // The handler of WM_FILE_CONVERTED; the message's dispatcher frees the result afterwards.
  void OnFileConverted(ConvertResult* result, int mode);
  std::wstring MakeOutputFolder();
  std::wstring SaveResultText(const ConvertResult& result);
  void AddResultListItem(const std::wstring& mediaPath, const std::wstring& textPath);
  void OpenResultFolder();
  void OpenResultItem(TNotifyUI& msg);
  bool CopyTextToClipboard(LPCTSTR controlName, bool toast);
  std::wstring GetRichEditText(LPCTSTR controlName);

  // ---- Playback, subtitles, recording --------------------------------------------------
  void OnPlay();
  void OnPause();
  // WM_PLAY_STARTED, wParam the playback's id.
  void OnPlayStarted(WPARAM playbackId);
  void OnPlayFinished(WPARAM playbackId);
  void OnSrtTimer();
  static std::wstring ConvertChineseDigit(const std::wstring& text);
  // Asks for the file name and saves the entries as an SRT file; true once it is saved whole.
  bool WriteSrtFile(const std::wstring& mediaPath, const std::vector<SrtEntry>& entries);
  void OnSaveSrt();
  void SaveSrtForItem(TNotifyUI& msg);
  void OnRecordComplete();
  // The record button released (or the recording failed): the pointer let go and the record
  // button back in place of the recording animation.
  void EndHeldRecording();
  void OnRecordFailed();
  // The pointer grab of a held record button was broken: the recording ends as on release.
  void OnCaptureChanged();
  // Where WriteSrtFile asks for the file name (default: the save-file dialog): gets the folder
  // to start in and the suggested name, gives the chosen path; false when cancelled.
  using SavePathChooser = std::function<bool(const std::wstring& folder,
                                             const std::wstring& suggested, std::wstring& path)>;
  void SetSrtPathChooser(SavePathChooser chooser) { m_srtPathChooser = std::move(chooser); }
  // One frame of the recording animation on "Recording" (four frames, then round again).
  void StepRecordingAnimation();
  // Starts the timer on this window (killing the one recorded in member first) and records its
  // id, or kills the recorded timer and clears member. Always true.
  bool SetTimerState(UINT_PTR& member, UINT_PTR id, bool on, UINT periodMs);

  // ---- User ----------------------------------------------------------------------------
  void Login();
  void Logout();
  void UpdateUserDisplay(bool signedIn);
  std::wstring ElideText(const std::wstring& text);
  // The nickname area's width rule for the text, with a smaller end margin (96-DPI pixels).
  int GetNicknameWidth(const std::wstring& text);
  // The store sign-in's failure box (its Yes button leads to customer service); its result.
  int ShowChannelLoginError();
  // postResult: the refresh thread's check (the result comes back by message; WM_USERINFO_CHANGED
  // with 1 on success). Otherwise the check before a run: the window waits for it, painting and
  // answering but taking no input, at most about kRefreshLimitMs.
  void RefreshUserInfo(bool postResult);
  void StartUserRefreshThread();
  void ShowUserPanel(TNotifyUI& msg);
  void CopyUserId();
  void OpenCustomerServicePage();
  // The sign-in window for a user outside the store edition: the account it signed in, or an
  // empty account name when it was closed without one.
  SavedAccount ShowSignInWindow();
  // The store edition's library calls (tests put their own).
  void SetChannelCalls(ChannelCalls calls) { m_channel = std::move(calls); }
  bool IsWaitingForRefresh() const { return m_waitingForRefresh; }
  // How long the window waits past kRefreshLimitMs for a check before it cancels it (tests make
  // it long, to tell a check that ends at its limit from one the window has to end).
  void SetRefreshWaitMargin(int ms) { m_refreshWaitMarginMs = ms; }

  // ---- IKQCallback (the channel-login library asks; any thread) ------------------------
  const char* GetAppId() override;
  const char* GetMchId() override;
  const char* GetPrivateKey() override;
  void OnError(const char* message, int code) override;

  // ---- Further operations --------------------------------------------------------------
  // The modal dialogs over this window; each gives the code its window was closed with.
  UINT ShowAboutDialog();
  UINT ShowSettingsDialog();
  UINT ShowUserCenter();
  // The copy notice, only while the setting RemindWhenCopy asks for it (0 otherwise).
  UINT ShowMessageCopyDialog();
  void ShowFeedbackPage();
  void CheckForUpdate();
  void RunUpdateSetup();
  void ShowToolboxPopup(TNotifyUI& msg);
  void OpenHelpPage();

  // ---- One-file conversion (MainFrameOneFile.cpp) -------------------------------------
  // 1 text obtained, 0 none (cancelled before the recognition, or the road failed: its error
  // has been shown), -2 the file is over the size limit. seconds: the file's whole seconds.
  signed char ConvertOneFile(const std::wstring& path, int devPid, std::wstring& text,
                             int& seconds);
  // Short audio, split parts or a long-audio task, by the duration and the SplitAudio setting.
  std::wstring RecognizeAudio(const std::wstring& path, int devPid, const AudioInfo& info);
  // The duration label: "AudioDur" and hh:mm:ss, past a minute also the estimate.
  static std::wstring FormatDurationText(int seconds);
  // A duration in words ("18" "Second", "1.5" "Minute", ...).
  static std::wstring FormatSeconds(int seconds);
  // The text's width in font 5, in unscaled pixels; 0 when it cannot be measured.
  int GetTextWidth(const std::wstring& text);
  void ClearFileList();
  CMediaConverter& Converter() { return m_converter; }
  std::atomic<bool>& CancelFlag() { return m_cancel; }

  // Start-up and shutdown steps of the daily update, the toolbox and the store edition.
  void StartDailyUpdateCheck();
  void CreateToolbox();
  void DestroyToolbox();
  static bool IsStoreEdition();
  void BindChannelAccount();
  void ChannelShutdown();
  void ShowNotSupportedNotice();
  // The "LogingRetry" toast while a user refresh runs.
  void ShowRefreshPendingToast();

 private:
  // User account (MainFrameUser.cpp).
  bool BeginUserRefresh(bool postResult);
  void OnUserRefreshFinished();
  void ApplyRefreshResult(const CUserRefresh::Result& result);
  void SignOutAfterRefresh();
  void EnableUserControls(bool enable);
  void LoginThroughStore();
  // Runs work on a helper thread while the window waits, painting and answering but taking no
  // input (a wait cursor is shown).
  void RunWhileWindowWaits(const std::function<void()>& work);

 public:
  // ---- State the tests and the operations read -----------------------------------------
  ConvertMode GetCurrentMode() const { return m_currentMode; }
  const CScanAnimation& Animation() const { return m_animation; }
  std::vector<std::wstring>& AudioFiles() { return m_audioFiles; }
  std::vector<std::wstring>& VideoFiles() { return m_videoFiles; }
  CAudioEngine& Engine() { return m_engine; }
  bool IsPaused() const { return m_paused; }
  bool IsRecordingHeld() const { return m_recordingHeld; }
  UINT_PTR HighlightTimerId() const { return m_highlightTimerId; }
  const CSubtitleHighlight& Highlight() const { return m_highlight; }
  CAudioRecorder& Recorder() { return m_recorder; }
  CSubtitleMap& SubtitleMap() { return m_subtitleMap; }
  LockedText& BatchFolder() { return m_batchFolder; }
  const std::wstring& Transcript() const { return m_transcript; }

 protected:
  // The drop-down menu of "btnMenu"; replaced at each opening.
  std::unique_ptr<CMenuWnd> m_mainMenu;
  // Builds the result list's rows from "file_list_item.xml" (parsed once).
  CDialogBuilder m_listItemBuilder;
  CStdStringPtrMap m_menuCheckMap{83};
  CMediaConverter m_converter;
  CAudioRecorder m_recorder;
  // Created at "windowinit"; owned.
  CToolbox* m_toolbox = nullptr;
  CAudioEngine m_engine;
  std::vector<std::wstring> m_audioFiles;
  std::vector<std::wstring> m_videoFiles;
  // Subtitle entries of each converted file under its source path (locked: the worker writes).
  CSubtitleMap m_subtitleMap;
  // The record page's accumulated text.
  std::wstring m_transcript;
  // Output folder of the running batch; empty for a single file (written by the worker).
  LockedText m_batchFolder;
  UINT_PTR m_highlightTimerId = 0;
  // The one animation timer (10, 11, 12 or 13) and its frame counter.
  CScanAnimation m_animation;
  ConvertMode m_currentMode = ConvertModeNone;
  CWorkerThread m_workerThread;
  // The account check: its thread counts as the refresh thread while it runs.
  CUserRefresh m_refreshThread;
  // The window waits for the account check before a run (its result is applied after the wait).
  bool m_waitingForRefresh = false;
  // How much longer than the check's own limit the window waits before it cancels the check.
  int m_refreshWaitMarginMs = 5000;
  // Nested waits during which the window takes no input (and refuses to close).
  int m_inputWaits = 0;
  ChannelCalls m_channel = DefaultChannelCalls();
  bool m_recordingHeld = false;
  std::atomic<bool> m_cancel{false};
  bool m_paused = false;
  // The highlight's search position and last segment.
  CSubtitleHighlight m_highlight;
  // The latest playback whose WM_PLAY_FINISHED was handled (it may come before its start).
  WPARAM m_finishedPlayback = 0;
  SavePathChooser m_srtPathChooser;
  CMainMenuRouter m_menuRouter;
};
