/*
 * Runs the main window from creation to destruction and hands its events to the operations that
 * serve them. Notify sorts control notifications, OnClick finds a click's action by control name,
 * HandleCustomMessage unpacks window and worker messages, and OnTimer drives the animations and
 * the subtitle highlight. These paths share members such as m_engine, m_animation and
 * m_currentMode, and they reach controls by name, so the strings here must match the skin's names
 * exactly. Shutdown depends on order: the destructor stops the threads and waits for them while
 * the members they use still exist.
 */
#include "app/MainFrame.h"

#include <functional>
#include <map>
#include <mutex>

#include "app/LanguageChoice.h"
#include "app/UiScale.h"
#include "common/AppEnv.h"
#include "common/OpenUrl.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "online/SavedAccount.h"
#include "platform/ui/CursorPos.h"

bool ToolboxDataExists();

namespace {

// The wParam of WM_FILE_CONVERTED owns a heap ConvertResult. Either this deleter frees it, for an
// undelivered message, or the unique_ptr in HandleCustomMessage does, for a delivered one.
void FreeConvertResult(WPARAM wParam, LPARAM) { delete reinterpret_cast<ConvertResult*>(wParam); }

// The three states are frames of 12 by 20 pixels side by side in one image, at x = 0, 12 and 24.
// The frame width equals the fixed bar width set in StyleScrollBar, so a change to one calls for
// the other.
const wchar_t* const kScrollThumbNormal =
    L"file='../default/button/scroll.png' source='0,0,12,20' corner='2,6,2,6'";
const wchar_t* const kScrollThumbHot =
    L"file='../default/button/scroll.png' source='12,0,24,20' corner='2,6,2,6'";
const wchar_t* const kScrollThumbPushed =
    L"file='../default/button/scroll.png' source='24,0,36,20' corner='2,6,2,6'";

void StyleScrollBar(CScrollBarUI* bar) {
  // Callers pass GetVerticalScrollBar() unchecked, so a control without a bar ends here.
  if (!bar) return;
  bar->SetShowButton1(false);
  bar->SetShowButton2(false);
  bar->SetFixedWidth(12);
  bar->SetThumbNormalImage(kScrollThumbNormal);
  bar->SetThumbHotImage(kScrollThumbHot);
  bar->SetThumbPushedImage(kScrollThumbPushed);
}

// The result-list row that holds a control, or null.
CControlUI* FindListRow(CControlUI* control) {
  // The climb starts at the control itself, so a row passed in is its own answer. Wrapping the
  // class name in a wstring makes == compare characters; two raw pointers would compare addresses.
  for (CControlUI* c = control; c; c = c->GetParent())
    if (std::wstring(c->GetClass()) == L"ListContainerElementUI") return c;
  return nullptr;
}

}  // namespace

// The timer callbacks capture this and read m_hwnd when they are called, not now: the window does
// not exist yet while the constructor runs.
CMainFrame::CMainFrame()
    : m_animation({[this](UINT_PTR id, UINT ms) { ::SetTimer(m_hwnd, id, ms); },
                   [this](UINT_PTR id) { ::KillTimer(m_hwnd, id); }}) {
  // A result posted to a window that is gone is freed by the message layer.
  static std::once_flag registered;
  // The registration is per process, so a second frame does not repeat it.
  std::call_once(registered, [] { RegisterPayloadDeleter(WM_FILE_CONVERTED, &FreeConvertResult); });

  // The handlers capture this, which holds because the router is a member and goes away with the
  // frame.
  m_menuRouter.On(MainMenuAction::About, [this](const MainMenuCommand&) { ShowAboutDialog(); });
  m_menuRouter.On(MainMenuAction::Update, [this](const MainMenuCommand&) { CheckForUpdate(); });
  m_menuRouter.On(MainMenuAction::Setting,
                  [this](const MainMenuCommand&) { ShowSettingsDialog(); });
  m_menuRouter.On(MainMenuAction::Feedback, [this](const MainMenuCommand&) { ShowFeedbackPage(); });
  m_menuRouter.On(MainMenuAction::Exit, [this](const MainMenuCommand&) { Close(1); });
  m_menuRouter.On(MainMenuAction::Logout, [this](const MainMenuCommand&) { Logout(); });
  m_menuRouter.On(MainMenuAction::UserCenter, [this](const MainMenuCommand&) { ShowUserCenter(); });
}

// PostQuitMessage only queues the end of the message loop, so the waits that follow it still
// complete before the destructor returns and the members are destroyed.
CMainFrame::~CMainFrame() {
  DestroyToolbox();
  m_mainMenu.reset();
  CMenuWnd::DestroyMenu();
  ChannelShutdown();
  ::PostQuitMessage(0);
  // No worker outlives the window: a run still going is told to stop and waited for here,
  // before the engine and the lists it reads are destroyed.
  m_cancel = true;
  // The stop flags are set before the wait. The other way round, the wait would last until the run
  // had finished by itself.
  m_engine.SetStopFlag(true);
  m_converter.SetStop(true);
  m_workerThread.Wait(-1);
  // The account check follows the same order: cancel first, then wait.
  m_refreshThread.Cancel();
  m_refreshThread.Wait(-1);
}

// ---- Window life -------------------------------------------------------------------------

CDuiString CMainFrame::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

// The window handle is first available here, so this is where file drops are enabled and the
// recorder and engine learn which window to notify.
LRESULT CMainFrame::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  DragAcceptFiles(m_hwnd, TRUE);
  m_recorder.SetNotifyWindow(m_hwnd);
  m_engine.SetNotifyWindow(m_hwnd);
  return WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
}

void CMainFrame::Init() {
  ApplyDpiScaling();
  StartDailyUpdateCheck();
}

void CMainFrame::ApplyDpiScaling() {
  CDPI* dpi = m_pm.GetDPIObj();
  if (!dpi) return;
  dpi->SetDPIAwareness(CDPI::PROCESS_SYSTEM_DPI_AWARE);
  // A scale of 0 means there is nothing to apply, and the layout keeps its current scale.
  if (int scale = UiScaleForMonitorDpi(CDPI::GetMainMonitorDPI()))
    CPaintManagerUI::SetAllDPI(scale);
}

// Runs on the "windowinit" notification, when the named controls can be looked up. A control that
// is not found is skipped, so the styling does not depend on the full set being present.
void CMainFrame::OnWindowInit() {
  for (const wchar_t* name : {L"converText", L"converingText", L"converingTextAtV", L"recordText"})
    if (auto* edit = FindControl<CRichEditUI>(name)) StyleScrollBar(edit->GetVerticalScrollBar());
  if (auto* list = FindControl<CContainerUI>(L"listFiles"))
    StyleScrollBar(list->GetVerticalScrollBar());

  // The toolbox data may not be there yet. WM_TOOLBOX_READY repeats this test later and shows the
  // area then.
  ShowWindow(L"LayoutToolbox", ToolboxDataExists());
  CreateToolbox();
  if (IsStoreEdition()) BindChannelAccount();
  // Without a stored account name there is no user to refresh, so no thread is started.
  if (!g_accountName.Get().empty()) StartUserRefreshThread();
  if (g_isPreVista) ShowNotSupportedNotice();
  m_engine.StartPlayerLoad();  // the window is up: the media libraries may load now
}

LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The fade comes first because it needs a window that still exists.
  FadeInOut(100, AW_HIDE | AW_BLEND);
  bHandled = FALSE;  // the default handling destroys the window
  return 0;
}

LRESULT CMainFrame::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Windows uses the low four bits of wParam internally, so they are masked off before the
  // comparison: 0xF063 & 0xFFF0 gives 0xF060, which is SC_CLOSE. Comparing the raw value would
  // miss such a close.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    // The window manager's close takes the close button's road: it asks while a run is
    // active and stops the run before the window goes. While the window waits (a short,
    // bounded wait) it stays.
    if (m_inputWaits > 0) return 0;
    OnExit();
    return 0;
  }
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

// The frame deletes itself, so it must be created with new and nothing may touch it after this
// call. The base class runs first because it still needs the object. The delete also starts the
// thread waits of the destructor.
void CMainFrame::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

// ---- Notifications -----------------------------------------------------------------------

void CMainFrame::Notify(TNotifyUI& msg) {
  // Types without a branch below are dropped: the base class's Notify is not called.
  const CDuiString& type = msg.sType;
  if (type == DUI_MSGTYPE_WINDOWINIT) {
    OnWindowInit();
  } else if (type == DUI_MSGTYPE_CLICK) {
    OnClick(msg);
  } else if (type == DUI_MSGTYPE_ITEMSELECT) {
    OnLanguageComboSelect(msg);
  } else if (type == DUI_MSGTYPE_TABSELECT) {
    OnTabSelect(msg);
  } else if (type == DUI_MSGTYPE_TEXTCHANGED) {
    OnRecordTextChanged(msg);
  }
}

void CMainFrame::OnLanguageComboSelect(TNotifyUI& msg) {
  // The name test keeps the selections of other lists from changing the language setting.
  if (!msg.pSender || !IsLanguageCombo(msg.pSender->GetName())) return;
  if (auto* combo = dynamic_cast<CComboUI*>(msg.pSender)) ApplyLanguageChoice(combo->GetCurSel());
}

void CMainFrame::OnRecordTextChanged(TNotifyUI& msg) {
  if (!msg.pSender || msg.pSender->GetName() != L"recordText") return;
  // Both typed edits and text set by code that raise this notification end here, so the page
  // follows the box's content and not m_transcript.
  ShowRecordPageFor(!msg.pSender->GetText().empty());
}

void CMainFrame::ShowRecordPageFor(bool hasTranscript) {
  ShowWindow(L"RecordTool", hasTranscript);
  ShowWindow(L"recordText", hasTranscript);
  ShowWindow(L"recordHint", !hasTranscript);
  ShowWindow(L"comboLangRecord", !hasTranscript);
  // Only the empty page forces the record button to show. With a transcript, its visibility is
  // left as it was.
  if (!hasTranscript) ShowWindow(L"btnRecord", true);
}

void CMainFrame::OnTabSelect(TNotifyUI& msg) {
  if (!msg.pSender || msg.pSender->GetName() != L"tabMain") return;
  // The three lists share one setting, so the list of the page being entered is brought up to
  // date: index 2 chosen on the audio page is selected on the video page too. The selection this
  // causes writes nothing, as ApplyLanguageChoice ignores a value equal to the stored one.
  int lang = g_config.AudioLang;
  switch (int(msg.wParam)) {
    case 1:
      ShowWindow(L"comboLangAudio", true);
      SelectComboItem(L"comboLangAudio", lang);
      break;
    case 2:
      ShowWindow(L"comboLangVideo", true);
      SelectComboItem(L"comboLangVideo", lang);
      break;
    case 3:
      // Same rule as in ShowRecordPageFor: the language list shows only while the transcript box
      // is empty.
      ShowWindow(L"comboLangRecord", GetDlgItemText(L"recordText").empty());
      SelectComboItem(L"comboLangRecord", lang);
      break;
    case 4: {
      // Play and the subtitle export need the result's word timings.
      const bool timed = m_engine.GetSegmentCount() > 0;
      ShowWindow(L"btnPlay", timed);
      ShowWindow(L"btnPause", false);
      ShowWindow(L"btnSRT", timed);
      // A pause left over from an earlier result must not carry over to this one.
      if (timed) m_paused = false;
      break;
    }
    default:
      break;
  }
}

void CMainFrame::OnClick(TNotifyUI& msg) {
  using Action = std::function<void(CMainFrame&, TNotifyUI&)>;
  // The table is built once, at the first click, and serves any later frame as well. The actions
  // therefore capture nothing and take the frame as an argument; capturing this would tie the
  // table to the first frame.
  static const std::map<std::wstring, Action> kClicks = {
      {L"btnClose", [](CMainFrame& f, TNotifyUI&) { f.OnExit(); }},
      {L"btnMax", [](CMainFrame& f, TNotifyUI&) { f.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); }},
      {L"btnMin", [](CMainFrame& f, TNotifyUI&) { f.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }},
      {L"btnMenu", [](CMainFrame& f, TNotifyUI&) { f.ShowMainMenu(); }},
      {L"userNickname", [](CMainFrame& f, TNotifyUI& m) { f.ShowUserPanel(m); }},
      {L"btnLogin", [](CMainFrame& f, TNotifyUI&) { f.Login(); }},
      {L"webSite",
       [](CMainFrame& f, TNotifyUI&) {
         OpenUrl(GetServiceSetting(L"Hosts", L"ProductSite") + L"/", f.GetHWND());
       }},
      {L"btnKefu", [](CMainFrame& f, TNotifyUI&) { f.OpenHelpPage(); }},
      {L"btnToolbox", [](CMainFrame& f, TNotifyUI& m) { f.ShowToolboxPopup(m); }},
      {L"Back2", [](CMainFrame& f, TNotifyUI&) { f.LeaveResultPage(); }},
      {L"Back", [](CMainFrame& f, TNotifyUI&) { f.SelectMainPage(0); }},
      {L"Back-Audio", [](CMainFrame& f, TNotifyUI&) { f.ClearAudioPage(); }},
      {L"Back-Video", [](CMainFrame& f, TNotifyUI&) { f.ClearVideoPage(); }},
      {L"Back-Record", [](CMainFrame& f, TNotifyUI&) { f.ClearRecordPage(); }},
      {L"Zorad2Avu", [](CMainFrame& f, TNotifyUI&) { f.ShowFunctionPage(ConvertModeAudio); }},
      {L"Video2Txt", [](CMainFrame& f, TNotifyUI&) { f.ShowFunctionPage(ConvertModeVideo); }},
      {L"Record2Txt", [](CMainFrame& f, TNotifyUI&) { f.ShowFunctionPage(ConvertModeRecord); }},
      {L"btnAddAudio", [](CMainFrame& f, TNotifyUI&) { f.OnAddAudioFiles(); }},
      {L"titleLogoAudio", [](CMainFrame& f, TNotifyUI&) { f.OnAddAudioFiles(); }},
      {L"btnAddVideo", [](CMainFrame& f, TNotifyUI&) { f.OnAddVideoFiles(); }},
      {L"titleLogoVideo", [](CMainFrame& f, TNotifyUI&) { f.OnAddVideoFiles(); }},
      {L"btnZorad2Avu", [](CMainFrame& f, TNotifyUI&) { f.StartPageConvert(ConvertModeAudio); }},
      {L"btnVideo2Txt", [](CMainFrame& f, TNotifyUI&) { f.StartPageConvert(ConvertModeVideo); }},
      {L"cancleAudioFiles", [](CMainFrame& f, TNotifyUI&) { f.ResetAudioPage(); }},
      {L"cancleVideoFiles", [](CMainFrame& f, TNotifyUI&) { f.ResetVideoPage(); }},
      {L"btnRecord", [](CMainFrame&, TNotifyUI&) {}},  // hold-to-record works on the mouse messages
      {L"btnPlayItem", [](CMainFrame& f, TNotifyUI& m) { f.PlayListItem(m); }},
      {L"btnOpenItem", [](CMainFrame& f, TNotifyUI& m) { f.OpenResultItem(m); }},
      {L"btnSRTItem", [](CMainFrame& f, TNotifyUI& m) { f.SaveSrtForItem(m); }},
      {L"openResultFolder", [](CMainFrame& f, TNotifyUI&) { f.OpenResultFolder(); }},
      {L"btnCopy", [](CMainFrame& f, TNotifyUI&) { f.CopyTextToClipboard(L"converText", true); }},
      {L"btnRecordCopy",
       [](CMainFrame& f, TNotifyUI&) { f.CopyTextToClipboard(L"recordText", true); }},
      {L"btnRecordClear", [](CMainFrame& f, TNotifyUI&) { f.ClearRecordText(); }},
      {L"btnLogout", [](CMainFrame& f, TNotifyUI&) { f.Logout(); }},
      {L"btnLogoutLink", [](CMainFrame& f, TNotifyUI&) { f.Logout(); }},
      {L"btnCopyId", [](CMainFrame& f, TNotifyUI&) { f.CopyUserId(); }},
      {L"btnStopA2T", [](CMainFrame& f, TNotifyUI&) { f.StopConvert(ConvertModeAudio); }},
      {L"btnStopV2T", [](CMainFrame& f, TNotifyUI&) { f.StopConvert(ConvertModeVideo); }},
      {L"btnStopR2T", [](CMainFrame& f, TNotifyUI&) { f.StopConvert(ConvertModeRecord); }},
      {L"btnPlay", [](CMainFrame& f, TNotifyUI&) { f.OnPlay(); }},
      {L"btnPause", [](CMainFrame& f, TNotifyUI&) { f.OnPause(); }},
      {L"btnSRT", [](CMainFrame& f, TNotifyUI&) { f.OnSaveSrt(); }},
  };
  if (!msg.pSender) return;
  // A control without an entry is ignored, so a new button needs its name added to the table.
  auto click = kClicks.find(msg.pSender->GetName());
  if (click != kClicks.end()) click->second(*this, msg);
}

// ---- Pages ------------------------------------------------------------------------------

int CMainFrame::GetMainPage() {
  auto* tab = FindControl<CTabLayoutUI>(L"tabMain");
  // -1 stands for a missing tab layout and cannot be confused with page 0, the home page.
  return tab ? tab->GetCurSel() : -1;
}

bool CMainFrame::SelectTab(LPCTSTR name, int page) {
  auto* tab = FindControl<CTabLayoutUI>(name);
  return tab && tab->SelectItem(page);
}

void CMainFrame::SelectMainPage(int page) { SelectTab(L"tabMain", page); }

// The qualified call in the branch without animation bypasses virtual dispatch, so an override in
// a sliding layout does not run. A plain tab->SelectItem(page) there would slide again.
bool CMainFrame::SelectTabPage(int page, LPCTSTR name, bool animated) {
  auto* tab = FindControl<CTabLayoutUI>(name);
  if (!tab) return false;
  // Only an animated layout slides; asked without animation, it switches at once.
  if (animated)
    tab->SelectItem(page);
  else
    tab->CTabLayoutUI::SelectItem(page);
  // True says that the layout was found, not that it accepted the page. SelectTab reports the
  // latter.
  return true;
}

int CMainFrame::GetFileListCount() {
  auto* list = FindControl<CListUI>(L"listFiles");
  return list ? list->GetCount() : 0;
}

bool CMainFrame::IsControlEnabled(LPCTSTR name) {
  CControlUI* control = FindControl(name);
  return control && control->IsEnabled();
}

void CMainFrame::SendControlNotify(LPCTSTR name, LPCTSTR type) {
  // The notification goes through the paint manager, as one raised by the control itself would.
  if (CControlUI* control = FindControl(name)) m_pm.SendNotify(control, type);
}

void CMainFrame::ClearAudioPage() {
  EmptyAddPage(ConvertModeAudio);
  SelectMainPage(0);
}

void CMainFrame::ClearVideoPage() {
  EmptyAddPage(ConvertModeVideo);
  SelectMainPage(0);
}

void CMainFrame::ClearRecordPage() {
  // The language list is not handled directly here. OnTabSelect shows it when the page is next
  // entered with an empty box.
  m_transcript.clear();
  SetDlgItemTextW(L"recordText", L"");
  ShowWindow(L"recordHint", true);
  ShowWindow(L"RecordTool", false);
  ShowWindow(L"btnRecord", true);
  ShowWindow(L"btnStopR2T", false);
  SelectMainPage(0);
}

void CMainFrame::ClearRecordText() {
  // The next take starts a new transcript: what was cleared does not come back with it.
  m_transcript.clear();
  SetDlgItemTextW(L"recordText", L"");
  ShowRecordPageFor(false);
}

void CMainFrame::ShowDurationLabel(int seconds, int mode) {
  const wchar_t* label = mode == ConvertModeAudio    ? L"AudioDuration"
                         : mode == ConvertModeVideo  ? L"VideoDuration"
                         : mode == ConvertModeRecord ? L"RecordDuration"
                                                     : nullptr;
  // An unknown mode leaves label null and changes nothing. The label is made visible only once its
  // text has been set, so it does not appear with an old duration.
  if (label && SetDlgItemTextW(label, FormatDurationText(seconds))) ShowWindow(label, true);
}

void CMainFrame::LeaveResultPage() {
  // Playback and the highlight timer stop before the text is emptied. Otherwise a tick could still
  // work on a result that is being removed.
  if (m_engine.IsPlaying()) m_engine.SetState(PlayerStateStop);
  if (m_highlightTimerId) {
    ::KillTimer(m_hwnd, m_highlightTimerId);
    m_highlightTimerId = 0;
  }
  // The current page decides what to empty, so it is read before SelectMainPage changes it: page 5
  // holds the result list, page 4 the single text.
  if (GetMainPage() == 5) {
    if (auto* list = FindControl<CListUI>(L"listFiles")) list->RemoveAll();
  } else {
    SetDlgItemTextW(L"converText", L"");
  }
  // The result pages return to the add page of the current mode. In other modes the tab stays
  // where it is.
  if (m_currentMode == ConvertModeAudio) {
    ResetAudioPage();
    SelectMainPage(1);
  } else if (m_currentMode == ConvertModeVideo) {
    ResetVideoPage();
    SelectMainPage(2);
  }
}

void CMainFrame::PlayListItem(TNotifyUI& msg) {
  if (!FindControl(L"listFiles")) return;
  // Every row has a button named "btnPlayItem", so a search through the whole window could return
  // another row's. Finding the clicked row first and searching inside it gives the right path,
  // which is kept in the button's user data.
  CControlUI* row = FindListRow(msg.pSender);
  if (!row) return;
  CControlUI* play = m_pm.FindSubControlByName(row, L"btnPlayItem");
  if (!play) return;
  std::wstring path = play->GetUserData();
  m_engine.PlayAsync(path.c_str());
}

// ---- Menu ------------------------------------------------------------------------------

void CMainFrame::ShowMainMenu() {
  RECT rc = GetControlRect(L"btnMenu");
  // The button's lower left corner, turned from client to screen coordinates, places the menu
  // right below it. With the client area at (100, 200) and a corner at (700, 30), the menu opens
  // at (800, 230).
  POINT pt = ClientToScreen({rc.left, rc.bottom});
  ShowContextMenu(L"main_menu.xml", &pt, FindControl(L"btnMenu"));
}

void CMainFrame::ShowContextMenu(LPCTSTR menuFile, const POINT* point, CControlUI* opener) {
  POINT pt{};
  if (point)
    pt = *point;
  else
    GetCursorPos(&pt);
  // The old menu is destroyed before the new one is built. Assigning alone would construct the new
  // menu first, and both would exist for a moment.
  m_mainMenu.reset();
  m_mainMenu = std::make_unique<CMenuWnd>();
  // The observer and Init receive the same check map. It is a member because it has to outlast
  // this call while the menu is open.
  CMenuWnd::GetGlobalContextMenuObserver().SetMenuCheckInfo(&m_menuCheckMap);
  m_mainMenu->Init(opener, menuFile, pt, &m_pm, &m_menuCheckMap,
                   eMenuAlignment_Left | eMenuAlignment_Top);
}

void CMainFrame::OnMenuCommand(MenuCmd* record) { m_menuRouter.Route(record); }

// ---- Messages --------------------------------------------------------------------------

LRESULT CMainFrame::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The cases leave by break, so the base class sees these messages afterwards as well. By then
  // the wParam of WM_DROPFILES and WM_FILE_CONVERTED no longer refers to a live object.
  switch (uMsg) {
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wParam);
      OnDropFiles(drop);
      // DragFinish releases the memory behind the handle, so it must follow the reading of the
      // file names.
      DragFinish(drop);
      break;
    }
    case WM_USERINFO_CHANGED:
      UpdateUserDisplay(wParam != 0);
      break;
    case WM_USERINFO_CHECKED:
      OnUserRefreshFinished();
      break;
    case WM_TOOLBOX_READY:
      ShowWindow(L"LayoutToolbox", ToolboxDataExists());
      break;
    case WM_CONVERT_TITLE:
      SetConvertingTitle(int(wParam), int(lParam));
      break;
    case WM_FILE_CONVERTED: {
      // Ownership passes from the message to this pointer, and the result is freed when the case
      // ends. OnFileConverted only borrows it and must not keep the pointer.
      std::unique_ptr<ConvertResult> result(reinterpret_cast<ConvertResult*>(wParam));
      OnFileConverted(result.get(), int(lParam));
      break;
    }
    case WM_RECORD_COMPLETE:
      OnRecordComplete();
      break;
    case WM_MEDIA_DURATION: {
      ShowDurationLabel(int(wParam), int(lParam));
      break;
    }
    case WM_RECORD_FAILED:
      OnRecordFailed();
      break;
    case WM_NEW_VERSION:
      RunUpdateSetup();
      break;
    case WM_SCAN_ANIMATION:
      ShowScanAnimation(wParam != 0, UINT_PTR(lParam));
      break;
    case WM_CONVERT_PROGRESS:
      OnConvertProgress(int(wParam), lParam != 0);
      break;
    case WM_CONVERT_STARTED:
      OnConvertStarted(int(wParam), int(lParam));
      break;
    case WM_CONVERT_FINISHED:
      OnConvertFinished(int(wParam), lParam);
      break;
    case WM_PLAY_STARTED:
      OnPlayStarted(wParam);
      break;
    case WM_CAPTURECHANGED:
      OnCaptureChanged();
      break;
    case WM_PLAY_FINISHED:
      // A late message of an earlier playback leaves the buttons of the current one alone.
      if (m_engine.IsCurrentPlayback(wParam)) OnPlayFinished(wParam);
      break;
    case WM_MENU_COMMAND:
      OnMenuCommand(reinterpret_cast<MenuCmd*>(wParam));
      break;
    default:
      break;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// ---- Timers and animations -------------------------------------------------------------

LRESULT CMainFrame::OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The timers handled here return 0 without reaching the base class; ids it does not know go on
  // to it.
  switch (UINT_PTR(wParam)) {
    case kTimerScanAudio:
    case kTimerScanVideo:
    case kTimerScanRecord:
      // The three scan timers share one step, and the timer's id selects the control that gets the
      // next image.
      StepScanAnimation(CScanAnimation::ControlFor(wParam));
      return 0;
    case kTimerRecording:
      StepRecordingAnimation();
      return 0;
    case kTimerHighlight:
      OnSrtTimer();
      return 0;
    default:
      return WindowImplBase::OnTimer(uMsg, wParam, lParam, bHandled);
  }
}

void CMainFrame::StepRecordingAnimation() {
  SetControlBkImage(L"Recording", m_animation.StepRecording());
}

bool CMainFrame::SetTimerState(UINT_PTR& member, UINT_PTR id, bool on, UINT periodMs) {
  // The timer to kill is the one recorded in member, which may differ from id. With member 7, id 9
  // and on true, timer 7 is killed, timer 9 starts and member becomes 9; with on false, member
  // ends at 0, which means no timer.
  if (member) ::KillTimer(m_hwnd, member);
  member = 0;
  if (on) {
    ::SetTimer(m_hwnd, id, periodMs);
    member = id;
  }
  return true;
}

void CMainFrame::StepScanAnimation(LPCTSTR controlName) {
  SetControlBkImage(controlName, m_animation.StepScan());
}

void CMainFrame::ShowScanAnimation(bool show, UINT_PTR timerId) {
  // The id is checked before anything is shown or started, so an unknown one has no effect.
  const wchar_t* control = CScanAnimation::ControlFor(timerId);
  if (!control) return;  // only the four animations have a control and a timer here
  // Hiding needs the id only to find the control. Stop takes none, because m_animation runs a
  // single timer.
  ShowWindow(control, show);
  if (show)
    m_animation.Start(timerId);
  else
    m_animation.Stop();
}
