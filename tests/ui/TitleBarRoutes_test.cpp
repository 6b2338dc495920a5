// What the title bar, its menu and the footer open, clicked through accessibility (the road a
// screen reader takes) in the main window on a real display against the stand-in back end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/MainFrame.h"
#include "app/NewRegDlg.h"
#include "app/SmallDialogs.h"
#include "app/UpdateDlg.h"
#include "app/WebBrowserDlg.h"
#include "app/support/ModalDriver.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "online/SavedAccount.h"
#include "online/ServiceConfig.h"
#include "online/Update.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/WaitCursor.h"
#include "support/BuiltSkin.h"
#include "support/FakeLauncher.h"
#include "support/LoopWaits.h"
#include "support/PrivateRegistry.h"
#include "support/ProgramSession.h"
#include "support/ScratchFolder.h"
#include "support/WindowQuit.h"
#include "support/gtest/BackendSuite.h"

namespace {

std::string U8(const std::wstring& s) { return text::ToUtf8(s); }

bool Showing(AtkObject* object) {
  AtkStateSet* states = atk_object_ref_state_set(object);
  const bool showing = states && atk_state_set_contains_state(states, ATK_STATE_SHOWING);
  if (states) g_object_unref(states);
  return showing;
}

// The showing object of that accessible name under the program's accessibility root (what a
// screen reader walks), or null. The caller unrefs it.
AtkObject* FindShowing(AtkObject* node, const std::string& name, int depth = 0) {
  if (!node || depth > 60) return nullptr;
  const char* own = atk_object_get_name(node);
  if (own && name == own && Showing(node)) return ATK_OBJECT(g_object_ref(node));
  const int count = atk_object_get_n_accessible_children(node);
  for (int i = 0; i < count; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(node, i);
    AtkObject* found = FindShowing(child, name, depth + 1);
    if (child) g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

// Waits for the showing object named `name` and does its first action; false when it did not
// come or has no action. The action runs after the call has returned: right after it, the object
// still shows (a menu item's menu is still open) and nothing has opened.
bool ClickByAccessibility(const std::string& name, const std::function<bool()>& opened) {
  AtkObject* object = nullptr;
  PumpMessagesUntil([&] { return (object = FindShowing(atk_get_root(), name)) != nullptr; },
                    testsupport::kStateWaitMs);
  if (!object) return false;
  const bool done = ATK_IS_ACTION(object) && atk_action_do_action(ATK_ACTION(object), 0);
  EXPECT_TRUE(Showing(object)) << name << " went inside the accessibility call";
  EXPECT_FALSE(opened()) << name << " opened something inside the accessibility call";
  g_object_unref(object);
  return done;
}

// What is open now, closed at once: "about", "settings", "update", "signin", "panel" or
// "page <address>" (the web window); empty when nothing is.
std::string CloseWhatOpened() {
  for (HWND hwnd : CWindowWnd::FindWindows(L"QelATConvertDialogClass")) {
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    std::string kind;
    if (dynamic_cast<CAboutDlg*>(w))
      kind = "about";
    else if (dynamic_cast<CSettingDlg*>(w))
      kind = "settings";
    else if (dynamic_cast<CUpdateDlg*>(w))
      kind = "update";
    else if (dynamic_cast<CNewRegDlg*>(w))
      kind = "signin";
    else if (auto* page = dynamic_cast<CWebBrowserDlg*>(w))
      kind = "page " + (page->GetWebView() ? U8(page->GetWebView()->GetUrl()) : "");
    if (kind.empty()) continue;
    w->Close(IDCANCEL);
    return kind;
  }
  if (HWND panel = CWindowWnd::FindWindow(L"MenuWnd")) {
    CWindowWnd::FromHandle(panel)->Close();
    return "panel";
  }
  return {};
}

class TitleBarRoutesTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = text::FromUtf8(TEST_BINARY_DIR "/app");
    g_config.path = data_.wpath() + L"/config.ini";
    ResetServiceConfigCache();
    ClearSavedAccount();
    // The installed version, and the daily check already done today.
    ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, kProgramRegistryKey, L"Version", L"1.0.0"));
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) {
      frame_->Close(1);
      PumpMessagesUntil([&] { return !IsWindow(hwnd_); }, 10000);
      EXPECT_TRUE(TakePostedQuit());
    }
    ClearSavedAccount();
    ResetServiceConfigCache();
    SetUpdateVersion("1.0.0");
  }
  void OpenFrame() {
    frame_ = new CMainFrame;
    ASSERT_NE(frame_->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
    hwnd_ = frame_->GetHWND();
    frame_->CenterWindow();
    frame_->ShowWindow(true);
  }
  void SetUpdateVersion(const std::string& version) {
    Json::Value settings;
    settings["version"] = version;
    ASSERT_EQ(server_->Post("/test/update", settings.toStyledString(), "application/json").status,
              200);
  }

  ScratchFolder data_, launcherFolder_;
  testsupport::PrivateRegistry registry_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(TitleBarRoutesTest, EachMenuItemAndTitleBarControlOpensItsWindowOrAddress) {
  FakeLauncher launcher(launcherFolder_);
  SetUpdateVersion("1.0.0");
  ASSERT_NO_FATAL_FAILURE(OpenFrame());
  // The daily check of the window's start has finished (it finds no newer version).
  ASSERT_TRUE(PumpMessagesUntil([] { return !g_update.IsRunning(); }, 20000));

  const std::string site = server_->HttpsUrl();
  const struct Route {
    std::vector<std::string> clicks;
    bool signedIn;
    const char* serverVersion;
    std::string opens;
  } routes[] = {
      {{"btnMenu", "menuAbout"}, false, "1.0.0", "about"},
      {{"btnMenu", "menuSetting"}, false, "1.0.0", "settings"},
      {{"btnMenu", "menuFeedback"}, false, "1.0.0", "page " + site + "/msg/?a=0&t=0&appid=1061"},
      {{"btnMenu", "menuUpdate"}, false, "1.2.0", "update"},
      {{"webSite"}, false, "1.0.0", "open " + site + "/"},
      {{"btnKefu"}, false, "1.0.0", "open " + site + "/help.html?product_id=61"},
      {{"btnLogin"}, false, "1.0.0", "signin"},
      {{"userNickname"}, true, "1.0.0", "panel"},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.clicks.back());
    SetUpdateVersion(route.serverVersion);
    if (route.signedIn) SaveAccount(L"13800000077", L"Tester", 1, nullptr);
    frame_->UpdateUserDisplay(route.signedIn);
    launcher.Forget();
    std::string opened;
    auto look = [&] {
      if (opened.empty()) opened = CloseWhatOpened();
      if (opened.empty() && !launcher.Opened().empty()) opened = "open " + launcher.Opened();
      return !opened.empty();
    };
    // The pop-up panel closes when another window on the shared display takes the focus: a
    // click whose window came and went unseen is made again.
    for (int attempt = 0; attempt < 3 && opened.empty(); ++attempt) {
      Every50ms watcher(look);  // runs inside the modal loops of the windows it closes
      for (const std::string& name : route.clicks)
        ASSERT_TRUE(ClickByAccessibility(name, [&] { return !opened.empty(); }))
            << "no accessible " << name;
      PumpMessagesUntil(look, 10000);
    }
    EXPECT_EQ(opened, route.opens);
    // Whatever was open has gone before the next click.
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return CloseWhatOpened().empty(); }, testsupport::kStateWaitMs));
  }
}

TEST_F(TitleBarRoutesTest, FeedbackPageOpensUnderTheWaitCursor) {
  ASSERT_NO_FATAL_FAILURE(OpenFrame());
  ASSERT_TRUE(PumpMessagesUntil([&] { return gtk_widget_get_mapped(frame_->GetGtkWindow()); },
                                testsupport::kStateWaitMs));
  // What each change of the cursor found: (shown, the page's window there, the main window's
  // own cursor set).
  struct Seen {
    GtkWidget* mainWindow;
    std::vector<std::tuple<bool, bool, bool>> changes;
  } seen{frame_->GetGtkWindow(), {}};
  CWaitCursor::SetObserver(
      [](bool shown, void* context) {
        auto* s = static_cast<Seen*>(context);
        const bool page = FindOpenDialog<CWebBrowserDlg>() != nullptr;
        s->changes.emplace_back(shown, page,
                                gdk_window_get_cursor(gtk_widget_get_window(s->mainWindow)));
      },
      &seen);
  bool waitingWhileShown = true;
  std::string opened;
  Every50ms watcher([&] {
    if (!FindOpenDialog<CWebBrowserDlg>()) return false;
    waitingWhileShown = CWaitCursor::IsShown();
    opened = CloseWhatOpened();
    return true;
  });
  frame_->ShowFeedbackPage();
  CWaitCursor::SetObserver(nullptr);
  EXPECT_EQ(opened, "page " + server_->HttpsUrl() + "/msg/?a=0&t=0&appid=1061");
  // Shown while the page's window was made, gone once it runs.
  using Change = std::tuple<bool, bool, bool>;
  EXPECT_EQ(seen.changes, (std::vector<Change>{{true, false, true}, {false, true, false}}));
  EXPECT_FALSE(waitingWhileShown);
  EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(frame_->GetGtkWindow())), nullptr);
}

// Runs the window driver (tests/integration/drive_window.py) on this process from a helper
// thread, pumping the window's messages meanwhile; true when each command succeeded.
bool DriveThisProcess(const std::vector<std::vector<std::string>>& commands, std::string& log) {
  std::atomic<bool> done{false}, ok{true};
  std::thread helper([&] {
    for (const auto& command : commands) {
      std::vector<std::string> argv;
      if (command.front() == "import") {
        argv = command;
      } else {
        argv = {"/usr/bin/python3", TEST_SOURCE_DIR "/tests/integration/drive_window.py",
                "--timeout", "20", std::to_string(getpid())};
        argv.insert(argv.end(), command.begin(), command.end());
      }
      process::RunOptions options;
      options.stdoutMode = options.stderrMode = process::Output::Capture;
      options.timeoutMs = 60000;
      const process::RunResult result = process::Run(argv, options);
      log += command.front() + " " + command.back() + ": " + result.out + result.err + "\n";
      if (result.status != process::RunStatus::Exited || result.exitCode != 0) {
        ok = false;
        break;
      }
    }
    done = true;
  });
  PumpMessagesUntil([&] { return done.load(); }, -1);
  helper.join();
  return ok;
}

TEST_F(TitleBarRoutesTest, MenuOpensAndChoosesOverTheAccessibilityBus) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  ASSERT_NO_FATAL_FAILURE(OpenFrame());
  std::string opened;
  Every50ms watcher([&] { return !(opened = CloseWhatOpened()).empty(); });
  mkdir(TEST_BINARY_DIR "/screenshots", 0755);
  std::string log;
  EXPECT_TRUE(DriveThisProcess(
      {{"click", "btnMenu"},
       {"wait", "menuSetting"},
       {"wait", "menuUpdate"},
       {"wait", "menuFeedback"},
       {"wait", "menuAbout"},
       {"import", "-window", "root", TEST_BINARY_DIR "/screenshots/menu_by_accessibility.png"},
       {"click", "menuAbout"}},
      log))
      << log;
  EXPECT_TRUE(PumpMessagesUntil([&] { return watcher.done(); }, 10000));
  EXPECT_EQ(opened, "about");
}

}  // namespace
