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

  // ---- Files and the conversion run ----------------------------------------------------
  void OnAddAudioFiles();
  void OnAddVideoFiles();
  void OnDropFiles(HDROP drop);
  bool AddMediaFromFolder(const std::wstring& folder, int page, bool* refused = nullptr);
  static bool IsAudioFile(const std::wstring& path);
  static bool IsVideoFile(const std::wstring& path);
  void UpdateAddPage(int mode);
  void ResetAudioPage();
  void ResetVideoPage();
  void ShowFunctionPage(int mode);
  void StartPageConvert(int mode);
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
  void OnPlayStarted();
  void OnPlayFinished(WPARAM playbackId);
  void OnSrtTimer();
  void OnSaveSrt();
  void SaveSrtForItem(TNotifyUI& msg);
  void OnRecordComplete();
  void OnRecordFailed();

  // ---- User ----------------------------------------------------------------------------
  void Login();
  void Logout();
  void UpdateUserDisplay(bool signedIn);
  std::wstring ElideText(const std::wstring& text);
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

  // ---- IKQCallback (the channel-login library asks; any thread) ------------------------
  const char* GetAppId() override;
  const char* GetMchId() override;
  const char* GetPrivateKey() override;
  void OnError(const char* message, int code) override;

  // ---- Further operations --------------------------------------------------------------
  void ShowAboutDialog();
  void ShowSettingsDialog();
  void ShowFeedbackPage();
  void ShowUserCenter();
  void CheckForUpdate();
  void RunUpdateSetup();
  void ShowToolboxPopup(TNotifyUI& msg);
  void OpenHelpPage();
  static std::wstring FormatDurationText(int seconds);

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
  // Nested waits during which the window takes no input (and refuses to close).
  int m_inputWaits = 0;
  ChannelCalls m_channel = DefaultChannelCalls();
  bool m_recordingHeld = false;
  std::atomic<bool> m_cancel{false};
  bool m_paused = false;
  int m_searchPosition = 0;
  int m_lastSegment = 0;
  CMainMenuRouter m_menuRouter;
};
