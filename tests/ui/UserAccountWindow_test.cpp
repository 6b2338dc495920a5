// The main window's user account on a real display against the stand-in back end: the saved
// account shown after start, a check overtaken by a sign-out, the window answering while the
// account server stalls before a run, the user panel, and the store edition's sign-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/OemConfig.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/PrivateMessages.h"
#include "online/AccountApi.h"
#include "online/ChannelLibrary.h"
#include "online/SavedAccount.h"
#include "online/ServiceConfig.h"
#include "platform/text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/TextMarkup.h"
#include "support/BackendServer.h"
#include "support/BuiltSkin.h"
#include "support/FakeLauncher.h"
#include "support/Fixtures.h"
#include "support/LoopWaits.h"
#include "support/PrivateRegistry.h"
#include "support/ProgramSession.h"
#include "support/ScratchFolder.h"
#include "support/ScreenState.h"
#include "support/ScriptedHttpServer.h"
#include "support/ShownMessageBox.h"
#include "support/WindowQuit.h"
#include "support/WindowScreenshot.h"
#include "support/gtest/BackendSuite.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
std::wstring W(const std::string& s) { return text::FromUtf8(s); }
std::string U8(const std::wstring& s) { return text::ToUtf8(s); }

bool WaitFor(const std::function<bool()>& done) {
  return PumpMessagesUntil(done, testsupport::kStateWaitMs);
}

// Watches for message boxes from a timer (so it also works inside their modal loops): keeps
// each box's text, its Yes button's text and when it came, and closes it (or presses Yes).
class BoxWatcher {
 public:
  explicit BoxWatcher(bool pressYes = false) : pressYes_(pressYes) {
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_TIMER) Look();
      return 0;
    });
    SetTimer(target_, 1, 10);
  }
  ~BoxWatcher() { DestroyMessageTarget(target_); }
  int count() const { return count_; }
  const std::wstring& text() const { return text_; }
  const std::wstring& yesText() const { return yesText_; }
  Clock::time_point when() const { return when_; }
  std::function<void(CMessageDlg&)> onShown;

 private:
  void Look() {
    CMessageDlg* box = testsupport::ShownMessageBox();
    if (!box || box == last_) return;
    last_ = box;
    ++count_;
    when_ = Clock::now();
    if (auto* c = box->FindControl(L"context")) text_ = c->GetText();
    if (auto* c = box->FindControl(L"btnYes")) yesText_ = c->GetText();
    if (onShown) onShown(*box);
    if (auto* yes = box->FindControl(L"btnYes"); pressYes_ && yes && yes->IsVisible())
      yes->Activate();
    else
      box->PostMessage(WM_CLOSE);
  }
  HWND target_ = nullptr;
  bool pressYes_;
  CMessageDlg* last_ = nullptr;
  int count_ = 0;
  std::wstring text_, yesText_;
  Clock::time_point when_{};
};

class UserAccountWindowTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    ASSERT_TRUE(server_->running()) << server_->error();
    g_appDataFolder = data_.wpath();
    g_programFolder = W(TEST_BINARY_DIR "/app");
    g_config.path = data_.wpath() + L"/config.ini";
    ClearSavedAccount();
    WriteServiceIni("");
    ASSERT_TRUE(server_->ClearRequests());
  }

  void TearDown() override {
    CloseFrame();
    ClearSavedAccount();
    ResetServiceConfigCache();
  }

  // The data folder's service.ini at the back end; a non-empty accountServer replaces its address.
  void WriteServiceIni(const std::string& accountServer) {
    ASSERT_TRUE(server_->WriteServiceIni(data_.path()));
    if (!accountServer.empty()) {
      const std::string ini = ReadFileBytes(data_.file("service.ini"));
      WriteFileBytes(data_.file("service.ini"),
                     std::regex_replace(ini, std::regex("AccountServer=[^\n]*"),
                                        "AccountServer=" + accountServer));
    }
    ResetServiceConfigCache();
  }

  // A phone account the back end knows.
  std::wstring RegisterPhone() {
    static int number = 0;  // eleven digits however many tests the process runs
    const std::string mobile = std::to_string(13711110000LL + ++number);
    CAccountApi api;
    std::wstring errInfo, errMsg;
    EXPECT_TRUE(api.SendCaptcha(W(mobile), errInfo, errMsg)) << U8(errInfo);
    const std::string code = server_->SmsCode(mobile);
    EXPECT_TRUE(api.Register(W(mobile), L"", W(code), 1, errInfo, errMsg)) << U8(errInfo);
    return W(mobile);
  }

  // `before` runs between the frame's construction and its window's creation.
  void OpenFrame(const std::function<void()>& before = {}) {
    frame_ = new CMainFrame;
    if (before) before();
    ASSERT_NE(frame_->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
    hwnd_ = frame_->GetHWND();
    frame_->ShowWindow(true);
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(frame_->GetGtkWindow()); }));
    ASSERT_TRUE(testsupport::PumpUntilDrawn(frame_->GetGtkWindow()));
  }

  void CloseFrame() {
    if (hwnd_ && IsWindow(hwnd_)) {
      frame_->Close(1);
      WaitFor([&] { return !IsWindow(hwnd_); });
      EXPECT_TRUE(TakePostedQuit());  // takes the quit the window posted
    }
    hwnd_ = nullptr;
  }

  std::wstring Text(const wchar_t* name) { return frame_->GetDlgItemText(name); }
  static CWindowWnd* UserPanel() {
    return CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"MenuWnd"));
  }
  // Opens the panel and waits until it has its controls. The panel closes when it loses the
  // focus, which another window on the shared test display may take: then it is opened again.
  // Nothing is kept across a wait, since the panel may be gone after any.
  CWindowWnd* OpenUserPanel() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (CWindowWnd* left = UserPanel()) left->Close();  // a try that never got ready
      if (!WaitFor([&] { return UserPanel() == nullptr; })) return nullptr;
      frame_->FindControl<CControlUI>(L"userNickname")->Activate();
      const bool ready = PumpMessagesUntil(
          [&] {
            CWindowWnd* p = UserPanel();
            return p && p->GetPaintManager() &&
                   !p->GetPaintManager()->FindControl(L"userName")->GetText().empty();
          },
          10000);
      if (ready) return UserPanel();
    }
    return nullptr;
  }
  // Whether the account check's result has been dealt with: the user controls it disabled
  // while it ran are enabled again.
  bool UserControlsEnabled() {
    for (const wchar_t* name : {L"userNickname", L"btnLogin"})
      if (!frame_->FindControl<CControlUI>(name)->IsEnabled()) return false;
    return true;
  }
  int UserTab() {
    auto* tab = frame_->FindControl<CTabLayoutUI>(L"tabUser");
    return tab ? tab->GetCurSel() : -1;
  }

  ScratchFolder data_;
  testsupport::PrivateRegistry registry_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(UserAccountWindowTest, SavedAccountShowsInTheTitleBarSoonAfterStart) {
  const std::wstring mobile = RegisterPhone();
  SaveAccount(mobile.c_str(), L"Tester <&> {b}x{/b}", 1, nullptr);
  OpenFrame();
  ASSERT_TRUE(WaitFor([&] { return UserTab() == 1; }));
  // The nickname shows as typed, markup characters and all.
  const ConvertedMarkup shown =
      ConvertTextMarkup(Text(L"userNickname"), [](int) { return std::string(); });
  EXPECT_EQ(shown.plain, L"Tester <&> {b}x{/b}");
  auto* nickname = frame_->FindControl<CControlUI>(L"userNickname");
  ASSERT_NE(nickname, nullptr);
  EXPECT_TRUE(nickname->IsEnabled());
  EXPECT_EQ(server_->Requests("/v1.0/getuserinfo.php").size(), 1u);
  testsupport::SaveWindowScreenshot(frame_->GetGtkWindow(), "user_signed_in.png");
}

TEST_F(UserAccountWindowTest, CheckOvertakenBySignOutOrNewSignInChangesNothing) {
  // The account server answers "forced out" a second after it was asked.
  const std::string body = R"({"result":0,"errInfo":"ForceLogout","errMsg":"elsewhere"})";
  testsupport::ScriptedHttpServer slow(
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n",
       body},
      std::chrono::milliseconds(1000));
  WriteServiceIni("http://127.0.0.1:" + std::to_string(slow.port()));
  OpenFrame();
  for (const bool signInAgain : {false, true}) {
    SCOPED_TRACE(signInAgain ? "signed in as another" : "signed out");
    SaveAccount(L"13800000001", L"First", 1, nullptr);
    frame_->UpdateUserDisplay(true);
    BoxWatcher boxes;
    const int requestsBefore = slow.connections();
    frame_->StartUserRefreshThread();
    // Overtaken while the server is asked.
    ASSERT_TRUE(WaitFor([&] { return slow.connections() > requestsBefore; }));
    frame_->Logout();
    if (signInAgain) {
      SaveAccount(L"13800000002", L"Second", 3, nullptr);
      frame_->UpdateUserDisplay(true);
    }
    // The answer has come and been dealt with, and whatever that posted too.
    ASSERT_TRUE(WaitFor([&] { return UserControlsEnabled(); }));
    ASSERT_TRUE(testsupport::PumpQueued());
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(g_accountName.Get(), signInAgain ? L"13800000002" : L"");
    EXPECT_EQ(UserTab(), signInAgain ? 1 : 0);
    if (signInAgain) EXPECT_NE(Text(L"userNickname").find(L"Second"), std::wstring::npos);
  }
}

// Starts the accessibility probe on this process; its output goes to `out`.
pid_t StartProbe(const std::string& ready, const std::string& out, int seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string pid = std::to_string(getpid()), secs = std::to_string(seconds);
  const char* script = TEST_SOURCE_DIR "/tests/ui/atspi_probe.py";
  const char* argv[] = {"/usr/bin/python3", script,        pid.c_str(), "appTitle",
                        secs.c_str(),       ready.c_str(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

TEST_F(UserAccountWindowTest, StalledAccountServerBeforeARunKeepsTheWindowAnswering) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ScriptedHttpServer stalled({}, std::chrono::milliseconds(0), true);
  WriteServiceIni("http://127.0.0.1:" + std::to_string(stalled.port()));
  OpenFrame();
  // A check that overran its limit would be ended by the window only a minute later.
  frame_->SetRefreshWaitMargin(60000);
  SaveAccount(L"13800000009", L"Tester", 1, nullptr);
  frame_->UpdateUserDisplay(true);
  const std::string tone = testsupport::MakeToneWav(data_.path(), 1.0);
  ASSERT_FALSE(tone.empty());
  frame_->ShowFunctionPage(ConvertModeAudio);
  frame_->AudioFiles() = {W(tone)};
  frame_->UpdateAddPage(ConvertModeAudio);

  const std::string ready = data_.file("probe.ready"), out = data_.file("probe.out");
  const pid_t probe = StartProbe(ready, out, 24);
  ASSERT_GT(probe, 0);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ReadFileBytes(ready).empty(); }, 30000))
      << ReadFileBytes(out);

  BoxWatcher boxes;
  bool waitedBusy = false;
  auto* title = frame_->FindControl<CControlUI>(L"appTitle");
  ASSERT_NE(title, nullptr);
  // While the window waits, a timer sees it painting and taking no input.
  HWND watcher = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg == WM_TIMER && frame_->IsWaitingForRefresh() &&
        !gtk_widget_is_sensitive(frame_->GetGtkWindow()))
      waitedBusy = true;
    return 0;
  });
  SetTimer(watcher, 1, 100);
  const auto start = Clock::now();
  frame_->StartPageConvert(ConvertModeAudio);
  DestroyMessageTarget(watcher);

  ASSERT_EQ(boxes.count(), 1);
  const auto boxAfter = std::chrono::duration_cast<std::chrono::seconds>(boxes.when() - start);
  EXPECT_GE(boxAfter.count(), kRefreshLimitMs / 1000 - 1);
  EXPECT_LE(boxAfter.count(), kRefreshLimitMs / 1000 + 20);
  EXPECT_NE(boxes.text().find(L"网络"), std::wstring::npos) << U8(boxes.text());
  EXPECT_TRUE(waitedBusy);
  EXPECT_TRUE(gtk_widget_is_sensitive(frame_->GetGtkWindow()));
  EXPECT_EQ(g_accountName.Get(), L"13800000009");  // a lost network keeps the account

  int status = 0;
  ASSERT_TRUE(PumpMessagesUntil([&] { return waitpid(probe, &status, WNOHANG) == probe; }, 30000));
  const std::string report = ReadFileBytes(out);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("calls=(\\d+) max_ms=(\\d+)"))) << report;
  EXPECT_GT(std::stoi(m[1]), 100) << report;
  // No answer held for long: a window that waited for the check without its loop would hold one
  // for the whole of the check's limit.
  EXPECT_LT(std::stoi(m[2]), kRefreshLimitMs / 3) << report;
  frame_->StopConvert(ConvertModeAudio);
}

TEST_F(UserAccountWindowTest, UserPanelCopiesTheIdClosesOnEscAndSignsOut) {
  OpenFrame();
  SaveAccount(L"wx-union-42", L"微信用户", 3, nullptr);
  frame_->UpdateUserDisplay(true);
  auto panel = [] { return UserPanel(); };
  auto open = [&] { return OpenUserPanel(); };

  CWindowWnd* shown = open();
  ASSERT_NE(shown, nullptr);
  CPaintManagerUI* pm = shown->GetPaintManager();
  EXPECT_EQ(pm->FindControl(L"userFace")->GetBkImage(), L"../default/icon/weixin_user.png");
  EXPECT_NE(pm->FindControl(L"userName")->GetText().find(L"微信用户"), std::wstring::npos);
  EXPECT_FALSE(pm->FindControl(L"btnLogout")->IsVisible());
  EXPECT_TRUE(pm->FindControl(L"btnCopyId")->IsVisible());
  // Placed under the nickname, inside the screen.
  const RECT placed = shown->GetWindowRect();
  const RECT screen = shown->GetMonitorWorkArea();
  EXPECT_LE(placed.right, screen.right);
  EXPECT_LE(placed.bottom, screen.bottom);
  testsupport::SaveWindowScreenshot(shown->GetGtkWindow(), "user_panel.png");

  BoxWatcher boxes;
  pm->FindControl(L"btnCopyId")->Activate();
  ASSERT_TRUE(WaitFor([&] { return boxes.count() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return panel() == nullptr; }));
  std::wstring copied;
  ASSERT_TRUE(GetClipboardText(copied));
  EXPECT_EQ(copied, L"wx-union-42");

  shown = open();
  ASSERT_NE(shown, nullptr);
  shown->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(WaitFor([&] { return panel() == nullptr; }));

  shown = open();
  ASSERT_NE(shown, nullptr);
  shown->GetPaintManager()->FindControl(L"btnLogoutLink")->Activate();
  EXPECT_TRUE(WaitFor([&] { return UserTab() == 0; }));
  EXPECT_TRUE(g_accountName.Get().empty());
  EXPECT_TRUE(WaitFor([&] { return panel() == nullptr; }));
}

bool Backdrop(GtkWidget* window) {
  return gtk_widget_get_state_flags(window) & GTK_STATE_FLAG_BACKDROP;
}

// Moves the real pointer (the shared display's: the test takes the display-focus lock).
void MovePointer(POINT at) {
  testsupport::RunProgram(
      {"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
}

// The pointer to the screen's corner, over no window: left over a window's place by an earlier
// test, it would take part in the focus of the windows that open there.
void ParkPointer() {
  const RECT screen = CWindowWnd::GetDesktopRect();
  MovePointer({screen.right - 1, screen.bottom - 1});
}

TEST_F(UserAccountWindowTest, UserPanelHasRoundedCornersAndLeavesTheCaptionActive) {
  ParkPointer();
  const std::wstring mobile = RegisterPhone();  // a check at the window's start keeps it
  OpenFrame();
  SaveAccount(mobile.c_str(), L"圆角用户", 1, nullptr);
  frame_->UpdateUserDisplay(true);
  GtkWidget* mainWindow = frame_->GetGtkWindow();
  // The panel has the focus (opened again if another window took it) and its shape is on the
  // screen: the corner pixels are cut, their neighbours are not.
  std::vector<RECT> shape;
  int width = 0, height = 0;
  auto ready = [&] {
    CWindowWnd* panel = UserPanel();
    if (!panel) return false;
    const RECT rect = panel->GetWindowRect();
    width = rect.Width();
    height = rect.Height();
    shape = testsupport::ServerShapeOf(panel->GetGtkWindow());
    return shape.size() > 1 && gtk_window_is_active(GTK_WINDOW(panel->GetGtkWindow()));
  };
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt)
    opened = OpenUserPanel() && PumpMessagesUntil(ready, 10000);
  ASSERT_TRUE(opened);
  for (auto [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}) {
    EXPECT_FALSE(testsupport::ShapeHasPixel(shape, x, y)) << x << "," << y;
    EXPECT_TRUE(testsupport::ShapeHasPixel(shape, x == 0 ? 1 : x - 1, y)) << x << "," << y;
    EXPECT_TRUE(testsupport::ShapeHasPixel(shape, x, y == 0 ? 1 : y - 1)) << x << "," << y;
  }
  EXPECT_TRUE(testsupport::ShapeHasPixel(shape, width / 2, height / 2));
  // The main window has lost the focus to the panel, yet its caption is drawn active.
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(mainWindow)));
  EXPECT_TRUE(frame_->IsCaptionActive());
  EXPECT_FALSE(Backdrop(mainWindow));
  testsupport::SaveScreenShot("user_panel_rounded.png");
  // Told the other way while the panel still has the focus, it looks inactive.
  ::SendMessage(hwnd_, WM_NCACTIVATE, FALSE, 0);
  EXPECT_FALSE(frame_->IsCaptionActive());
  EXPECT_TRUE(Backdrop(mainWindow));
  ::SendMessage(hwnd_, WM_NCACTIVATE, TRUE, 0);
  EXPECT_TRUE(frame_->IsCaptionActive());
  EXPECT_FALSE(Backdrop(mainWindow));
}

TEST_F(UserAccountWindowTest, ClickOnTheNicknameTakesItsTooltipDownForGood) {
  const std::wstring mobile = RegisterPhone();  // a check at the window's start keeps it
  OpenFrame();
  SaveAccount(mobile.c_str(), L"提示用户", 1, nullptr);
  frame_->UpdateUserDisplay(true);
  ASSERT_TRUE(testsupport::PumpUntilDrawn(frame_->GetGtkWindow()));  // the nickname laid out
  const RECT nick = frame_->FindControl<CControlUI>(L"userNickname")->GetPos();
  const POINT on =
      frame_->ClientToScreen({(nick.left + nick.right) / 2, (nick.top + nick.bottom) / 2});
  const POINT away = frame_->ClientToScreen({nick.left - 200, nick.bottom + 300});
  // Windows of other tests may come over ours on the shared display: the window is raised and
  // the pointer brought again until the hover shows the tooltip, and the click opens the panel.
  auto hover = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      frame_->BringToFront();
      MovePointer(away);
      MovePointer(on);
      if (PumpMessagesUntil(testsupport::ToolTipShown, 10000)) return true;
    }
    return false;
  };
  // A window of another test coming over ours makes the pointer leave and enter the nickname
  // again, which rightly brings its tooltip back: then the whole round is made again.
  bool quiet = false;
  for (int round = 0; round < 3 && !quiet; ++round) {
    ASSERT_TRUE(hover()) << "no tooltip on hover";
    testsupport::PumpUntilDrawn();
    testsupport::SaveScreenShot("tooltip_before_click.png");
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
      testsupport::RunProgram({"xdotool", "click", "1"});
      opened = PumpMessagesUntil([] { return UserPanel() != nullptr; }, 10000);
      if (!opened) ASSERT_TRUE(hover());
    }
    ASSERT_TRUE(opened);
    // The pointer rests and stirs on the nickname, over the panel it opened: no tooltip comes
    // back. The toolkit would show it half a second after the pointer's last move: once the
    // move has come in (a round trip brings its events, handled then), a timer of three times
    // that runs out on the loop.
    MovePointer({on.x + 2, on.y});
    gdk_display_sync(gdk_display_get_default());
    ASSERT_TRUE(testsupport::PumpQueued());
    ASSERT_TRUE(testsupport::PumpPastTimer(1500, testsupport::ToolTipShown));
    quiet = !testsupport::ToolTipShown();
    if (quiet) testsupport::SaveScreenShot("tooltip_gone_after_click.png");
    if (CWindowWnd* panel = UserPanel()) panel->Close();
  }
  EXPECT_TRUE(quiet);
  // Once the pointer has left the nickname, hovering it shows its tooltip again.
  EXPECT_TRUE(hover());
  MovePointer(away);
}

// The open window of the class, or null.
GtkWidget* ShownWindowOf(const wchar_t* windowClass) {
  CWindowWnd* window = CWindowWnd::FromHandle(CWindowWnd::FindWindow(windowClass));
  return window && window->IsVisible() ? window->GetGtkWindow() : nullptr;
}

// The toolkit's window of the menu that is up, or null.
GtkWidget* ShownMenu() {
  GtkWidget* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_is_visible(child)) shown = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return shown;
}

// The pop-ups under the nickname, the toolbox button and the menu button: while one is open, the
// pointer going into it and back onto its button brings no tooltip over it; once it is closed,
// hovering the button shows the tooltip again.
TEST_F(UserAccountWindowTest, UserPanelToolboxAndMenuKeepTheTooltipOfTheirButtonDownWhileOpen) {
  const std::wstring mobile = RegisterPhone();  // a check at the window's start keeps it
  OpenFrame();
  SaveAccount(mobile.c_str(), L"提示用户", 1, nullptr);
  frame_->UpdateUserDisplay(true);
  // The pointer ends in the screen's corner, as it would be left for the next test's windows.
  struct PointerParked {
    ~PointerParked() { ParkPointer(); }
  } parked;
  // The toolbox's list comes from the back end after the start; then its button shows.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] { return frame_->FindControl<CControlUI>(L"btnToolbox")->IsVisible(); }, 30000));
  auto closeWindow = [](const wchar_t* windowClass) {
    if (CWindowWnd* w = CWindowWnd::FromHandle(CWindowWnd::FindWindow(windowClass)))
      w->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  };
  const struct {
    const wchar_t* button;
    std::function<GtkWidget*()> popup;
    std::function<void()> close;
    const char* screenshot;
  } cases[] = {
      {L"userNickname", [] { return ShownWindowOf(L"MenuWnd"); }, [&] { closeWindow(L"MenuWnd"); },
       "tooltip_back_on_nickname_panel_open.png"},
      {L"btnToolbox", [] { return ShownWindowOf(L"QMTToolbox"); },
       [&] { closeWindow(L"QMTToolbox"); }, "tooltip_back_on_toolbox_button_list_open.png"},
      {L"btnMenu", ShownMenu, [] { CMenuWnd::DestroyMenu(); },
       "tooltip_back_on_menu_button_menu_open.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.button));
    const RECT rc = frame_->FindControl<CControlUI>(c.button)->GetPos();
    const POINT on = frame_->ClientToScreen({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    const POINT away = frame_->ClientToScreen({rc.left - 200, rc.bottom + 300});
    auto hover = [&] {
      for (int attempt = 0; attempt < 3; ++attempt) {
        frame_->BringToFront();
        MovePointer(away);
        MovePointer(on);
        if (PumpMessagesUntil(testsupport::ToolTipShown, 5000)) return true;
      }
      return false;
    };
    // A round whose pop-up closed meanwhile (it closes when it loses the focus) tells nothing:
    // it is made again.
    bool judged = false, quiet = false;
    for (int round = 0; round < 3 && !judged; ++round) {
      ASSERT_TRUE(hover()) << "no tooltip on hover";
      bool opened = false;
      for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        testsupport::RunProgram({"xdotool", "click", "1"});
        opened = PumpMessagesUntil([&] { return c.popup() != nullptr; }, 3000);
        if (!opened) {
          ASSERT_TRUE(hover());
        }
      }
      ASSERT_TRUE(opened);
      GdkRectangle inside{};
      gdk_window_get_frame_extents(gtk_widget_get_window(c.popup()), &inside);
      MovePointer({inside.x + inside.width / 2, inside.y + inside.height / 2});
      MovePointer(on);
      bool tip = false;
      PumpMessagesUntil(
          [&] {
            tip = testsupport::ToolTipShown();
            return tip || !c.popup();
          },
          1500);
      if (!c.popup()) continue;
      judged = true;
      quiet = !tip;
      testsupport::SaveScreenShot(c.screenshot);
      c.close();
      ASSERT_TRUE(PumpMessagesUntil([&] { return c.popup() == nullptr; }, 3000));
    }
    ASSERT_TRUE(judged) << "the pop-up never stayed open";
    EXPECT_TRUE(quiet) << "the tooltip came back over the open pop-up";
    // Closed, the pop-up hushes nothing: hovering the button shows its tooltip.
    EXPECT_TRUE(hover());
    MovePointer(away);
  }
}

TEST_F(UserAccountWindowTest, SignInButtonOpensTheSignInWindowAndShowsTheNewAccount) {
  OpenFrame();
  ASSERT_EQ(UserTab(), 0);
  // The WeChat page hands its answer over as soon as it has loaded.
  ASSERT_TRUE(server_->SetSignInAnswer(
      "qr", R"({"result":1,"unionid":"wx-window-1","nickname":"扫码用户"})"));
  BoxWatcher boxes;
  frame_->FindControl<CControlUI>(L"btnLogin")->Activate();
  server_->SetSignInAnswer("qr", "");
  EXPECT_EQ(g_accountName.Get(), L"wx-window-1");
  EXPECT_EQ(g_loginType.Get(), 3);
  EXPECT_EQ(boxes.count(), 1);  // "LoginSuccess"
  EXPECT_EQ(UserTab(), 1);
  EXPECT_NE(Text(L"userNickname").find(L"扫码用户"), std::wstring::npos);
  // The sign-in window fetched the user's information itself: no further check follows. One
  // would have been started by now, and have ended once the user controls are enabled again.
  ASSERT_TRUE(testsupport::PumpQueued());
  ASSERT_TRUE(WaitFor([&] { return UserControlsEnabled(); }));
  EXPECT_EQ(server_->Requests("/v1.0/getuserinfo.php").size(), 1u);
}

TEST_F(UserAccountWindowTest, StoreSignInWithoutAUserReportsAndOffersCustomerService) {
  ScratchFolder launcherFolder;
  FakeLauncher launcher(launcherFolder);
  OpenFrame();
  bool loginCalled = false;
  frame_->SetChannelCalls({[] { return true; }, [&] { return loginCalled = true; },
                           [] { return true; }, [] { return std::wstring(); },
                           [] { return std::wstring(L"someone"); }});
  BoxWatcher boxes(true);
  boxes.onShown = [](CMessageDlg& box) {
    testsupport::PumpUntilDrawn(box.GetGtkWindow());
    mkdir(TEST_BINARY_DIR "/screenshots", 0755);
    testsupport::RunProgram(
        {"import", "-window", "root", TEST_BINARY_DIR "/screenshots/store_signin_error.png"});
  };
  frame_->Login();
  EXPECT_TRUE(loginCalled);
  EXPECT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.yesText(), L"联系客服");
  EXPECT_TRUE(g_accountName.Get().empty());
  const Json::Value reports = server_->Requests("/api/debug_log/create");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0]["target"].asString().find("title=Tobrin"), std::string::npos);

  // Yes opened the customer-service page, which the back end serves for its key only.
  ASSERT_TRUE(WaitFor([&] { return !launcher.Opened().empty(); }));
  const std::string page = launcher.Opened();
  EXPECT_EQ(page.rfind(server_->HttpsUrl() + "/client?k=", 0), 0u) << page;
  const auto served = testsupport::BackendServer::Fetch(page);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("联系客服"), std::string::npos);
  EXPECT_EQ(testsupport::BackendServer::Fetch(server_->HttpsUrl() + "/client?k=0").status, 403);
}

TEST_F(UserAccountWindowTest, StoreSignInRegistersSavesAndShowsTheStoreUser) {
  OpenFrame();
  const struct {
    bool loginResult;
    const wchar_t* userId;
    bool signedIn;
  } cases[] = {{false, L"tb-1001", false}, {true, L"tb-1001", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loginResult);
    ClearSavedAccount();
    frame_->SetChannelCalls({[] { return true; }, [&] { return c.loginResult; },
                             [] { return true; }, [&] { return std::wstring(c.userId); },
                             [] { return std::wstring(L"Store User"); }});
    BoxWatcher boxes;
    frame_->Login();
    EXPECT_EQ(boxes.count(), c.signedIn ? 1 : 0);
    EXPECT_EQ(g_accountName.Get(), c.signedIn ? c.userId : L"");
    if (!c.signedIn) continue;
    EXPECT_EQ(g_loginType.Get(), 5);
    EXPECT_NE(Text(L"userNickname").find(L"Store User"), std::wstring::npos);
    // The check after a store sign-in runs on its own thread and keeps the account.
    EXPECT_TRUE(WaitFor([&] { return server_->Requests("/v1.0/getuserinfo.php").size() == 1u; }));
    // Its result dealt with, and whatever that posted too.
    ASSERT_TRUE(WaitFor([&] { return UserControlsEnabled(); }));
    ASSERT_TRUE(testsupport::PumpQueued());
    EXPECT_EQ(g_accountName.Get(), c.userId);
  }
}

TEST_F(UserAccountWindowTest, ChannelErrorFromAnotherThreadIsLoggedAndReported) {
  OpenFrame();
  std::thread sdk([&] { frame_->OnError("token %s%n failed", 7); });
  sdk.join();
  const Json::Value reports = server_->Requests("/api/debug_log/create");
  ASSERT_EQ(reports.size(), 1u);
  const std::string target = reports[0]["target"].asString();
  EXPECT_NE(target.find("content=message:token%20%25s%25n%20failed%2cstatus:7&"), std::string::npos)
      << target;
  EXPECT_EQ(std::string(frame_->GetAppId()), testsupport::BackendServer::Credential("StoreAppId"));
}

}  // namespace

// The store edition (partner 68) binds the store's account at start.
class StoreEditionTest : public UserAccountWindowTest {
 protected:
  void SetUp() override {
    UserAccountWindowTest::SetUp();
    g_oemConfig.Id = L"68";
  }
  void TearDown() override {
    UserAccountWindowTest::TearDown();
    g_oemConfig.Id = L"0";
  }
};

TEST_F(StoreEditionTest, NoStoreUserAtStartClearsTheSavedAccount) {
  const std::wstring mobile = RegisterPhone();
  SaveAccount(mobile.c_str(), L"Phone User", 1, nullptr);
  IKQCallback* given = nullptr;
  bool uninit = false;
  OpenFrame([&] {
    ChannelCalls calls;
    calls.isLoaded = [] { return true; };
    calls.login = [] { return false; };
    calls.logout = [] { return true; };
    calls.userId = [] { return std::wstring(L"store-id"); };
    calls.userName = [] { return std::wstring(L"Store"); };
    calls.load = [&](IKQCallback* callback) { given = callback; };
    calls.isLogin = [] { return false; };
    calls.uninit = [&] { uninit = true; };
    frame_->SetChannelCalls(calls);
  });
  EXPECT_EQ(given, static_cast<IKQCallback*>(frame_));
  EXPECT_EQ(g_accountName.Get(), L"");
  EXPECT_EQ(UserTab(), 0);
  CloseFrame();
  EXPECT_TRUE(uninit);
}

// The real channel-login library with the stand-in store SDK, signed in before the program
// starts: the store user becomes the saved account (login type 5) and signs out again.
TEST_F(StoreEditionTest, RealLibrarySignsTheStoreUserInAtStartAndOut) {
  // The library reads its own settings from the data folder of the XDG base.
  ScratchFolder xdg;
  std::filesystem::create_directories(xdg.file("QelATConvert"));
  ASSERT_TRUE(server_->WriteServiceIni(xdg.file("QelATConvert")));
  ScopedEnv dataHome("XDG_DATA_HOME", xdg.path());
  ScopedEnv cacheHome("XDG_CACHE_HOME", xdg.file("cache"));
  ScopedEnv signedIn("KQSDK2_SIGNED_IN", "1");
  ScopedEnv user("KQSDK2_USER", "kq777");
  // The store account is known to the account server, so the check after start keeps it.
  CAccountApi api;
  std::wstring errInfo, errMsg;
  ASSERT_TRUE(api.Register(L"kq777", W(testsupport::BackendServer::Credential("AccountPassword")),
                           L"", 5, errInfo, errMsg))
      << U8(errInfo);
  OpenFrame();
  ASSERT_NE(g_channelLibrary, nullptr);
  EXPECT_EQ(g_accountName.Get(), L"kq777");
  EXPECT_EQ(g_nickName.Get(), L"store-kq777");
  EXPECT_EQ(g_loginType.Get(), 5);
  EXPECT_TRUE(WaitFor([&] { return UserTab() == 1; }));
  frame_->Logout();
  EXPECT_EQ(g_accountName.Get(), L"");
  EXPECT_FALSE(ChannelIsLogin());
  EXPECT_STREQ(ChannelGetUserId(), "");
}
