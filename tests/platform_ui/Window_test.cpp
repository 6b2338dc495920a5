/*
 * Drives dialogs built on WindowImplBase through creation, modal runs, closing, timers, menus,
 * queued notifications and file drops. The test dialog writes the events it handles into a log,
 * which the tests compare with the expected order. ShowModal blocks its caller, so a test first
 * arms a GLib timer through When, and that timer acts on the dialog from inside the modal loop.
 * Where something is queued without a modal run, the test pumps the loop itself.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"
#include "tests/platform_ui/support/SkinFixture.h"

namespace {

// A small dialog in the way the program's windows are written.
class TestDialog : public WindowImplBase {
 public:
  std::vector<std::wstring> log;
  // Applied when "windowinit" arrives, so a value set after Create still counts; empty keeps the
  // skin's "OK".
  std::wstring yesText;
  int finals = 0;
  bool refuseClose = false;

  LPCTSTR GetWindowClassName() const override { return L"TestDialogClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return LR"(<Window size="200,100"><VerticalLayout>
      <Button name="btnYes" text="OK"/><Button name="btnClose"/><Label name="info"/>
    </VerticalLayout></Window>)";
  }
  void Init() override { log.push_back(L"init"); }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == L"windowinit") {
      log.push_back(L"windowinit");
      if (!yesText.empty()) SetDlgItemTextW(L"btnYes", yesText);
    }
    WindowImplBase::Notify(msg);
  }
  void OnClick(TNotifyUI& msg) override {
    log.push_back(L"click " + msg.pSender->GetName());
    // The codes differ so that ShowModal's result tells which button ended the run: 6 for btnYes,
    // 7 for btnClose.
    if (msg.pSender->GetName() == L"btnYes") Close(6);
    if (msg.pSender->GetName() == L"btnClose") Close(7);
  }
  LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL&) override {
    // Killed on its first tick, or the repeating timer would go on filling the log, whose size a
    // test waits on.
    log.push_back(L"timer " + std::to_wstring(id));
    ::KillTimer(m_hwnd, id);
    return 0;
  }
  LRESULT OnSysCommand(UINT, WPARAM cmd, LPARAM, BOOL& handled) override {
    if (cmd == SC_CLOSE) log.push_back(L"sysclose");
    // True stops the default handling that would close the window, false lets it go on. This holds
    // for whatever command came in, not for SC_CLOSE alone.
    handled = refuseClose;  // refusing keeps the window
    return 0;
  }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM, BOOL& handled) override {
    if (msg == WM_MENUCLICK) {
      // wParam carries a pointer that this handler has to give to DeletePtr, so both strings are
      // copied into the log first.
      auto* cmd = reinterpret_cast<MenuCmd*>(wParam);
      log.push_back(std::wstring(L"menu ") + cmd->szName + L" " + cmd->szText);
      CPaintManagerUI::DeletePtr(cmd);
      return 0;
    }
    handled = FALSE;
    return 0;
  }
  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    ++finals;
  }
  void Click(const wchar_t* name) { m_pm.FindControl(name)->Activate(); }
  // The modal run is under way and has handed out "windowinit".
  bool RunningModally() const {
    // Both halves are needed: on the flag alone, a click could be logged ahead of "windowinit" and
    // upset the order the tests compare.
    return IsModalRunning() && std::find(log.begin(), log.end(), L"windowinit") != log.end();
  }
};

class Windows : public ::testing::Test {
 protected:
  void SetUp() override { InitMessageLayer(); }
  // Runs fn from the loop once ready() holds (looked at every few milliseconds), or once the
  // bound of a state wait has passed without it.
  static void When(std::function<bool()> ready, std::function<void()> fn) {
    struct Pending {
      std::function<bool()> ready;
      std::function<void()> fn;
      std::chrono::steady_clock::time_point end;
    };
    // On the heap because When returns before the timer fires. The callables usually capture the
    // test's locals by reference, so the loop must run them before the test ends.
    auto* pending = new Pending{
        std::move(ready), std::move(fn),
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kStateWaitMs)};
    g_timeout_add(
        5,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          // At the bound fn runs even though ready() is still false; otherwise nothing would end a
          // modal run that waits for its click.
          if (!pending->ready() && std::chrono::steady_clock::now() < pending->end)
            return G_SOURCE_CONTINUE;
          // fn is part of pending, so it must finish before the delete. Removing the source then
          // keeps the timer from using the freed pointer.
          pending->fn();
          delete pending;
          return G_SOURCE_REMOVE;
        },
        pending);
  }
};

}  // namespace

TEST_F(Windows, ModalRunGetsWindowInitAfterSetUpAndReturnsTheCloseCode) {
  TestDialog dlg;
  ASSERT_NE(dlg.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0),
            nullptr);  // visible style: shown at once
  EXPECT_EQ(CWindowWnd::FindWindow(L"TestDialogClass"), dlg.GetHWND());
  dlg.yesText = L"Go";  // stored after creation, as callers do before the modal run
  // Armed before ShowModal, which doesn't return until this click has led to Close(6).
  When([&] { return dlg.RunningModally(); }, [&] { dlg.Click(L"btnYes"); });
  EXPECT_EQ(dlg.ShowModal(), 6u);
  EXPECT_EQ(dlg.log, (std::vector<std::wstring>{L"init", L"windowinit", L"click btnYes"}));
  EXPECT_EQ(dlg.finals, 1);
  EXPECT_FALSE(IsWindow(dlg.GetHWND()));
  EXPECT_EQ(CWindowWnd::FindWindow(L"TestDialogClass"), nullptr);
}

TEST_F(Windows, WorkerThreadRunsAModalBoxOnTheUiThread) {
  TestDialog dlg;
  // No button closes with -1, so it means "still running". Atomic because the worker writes it
  // while this thread polls it.
  std::atomic<int> result{-1};
  bool wasModal = false;
  // The click comes while the UI thread runs the box's modal loop for the worker.
  When([&] { return dlg.IsModalRunning(); },
       [&] {
         // Asked again because When also gets here at its bound, when no modal run may be under
         // way.
         wasModal = dlg.IsModalRunning();
         dlg.Click(L"btnClose");
       });
  std::thread worker([&] {
    dlg.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0);
    result = int(dlg.ShowModal());
  });
  // This thread has to keep pumping, as the worker's box runs on it. The bound is doubled because
  // When may use up one whole state wait before it clicks.
  ASSERT_TRUE(PumpMessagesUntil([&] { return result != -1; }, 2 * testsupport::kStateWaitMs));
  EXPECT_TRUE(wasModal);
  worker.join();
  EXPECT_EQ(result, 7);
}

// A window can belong to a worker's stack and be deleted the moment its modal run returns: once
// its widgets are gone, nothing is queued that would lay it out later.
TEST_F(Windows, AClosedWindowQueuesNoLayoutForLater) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  auto* dlg = new TestDialog;
  ASSERT_NE(dlg->Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0), nullptr);
  // Taken while the window is up and used after it went: DestroyWindow drops the host widget, but
  // the control lives on until the dialog is deleted.
  CControlUI* info = dlg->GetPaintManager()->FindControl(L"info");
  ASSERT_NE(dlg->GetPaintManager()->GetHostWidget(), nullptr);
  dlg->DestroyWindow();
  EXPECT_EQ(dlg->GetPaintManager()->GetHostWidget(), nullptr);
  info->SetVisible(false);  // a change after the window went
  info->SetPos({0, 0, 50, 20});
  delete dlg;
  ASSERT_TRUE(testsupport::PumpQueued());  // a layout queued for the deleted window would run here
}

TEST_F(Windows, EscapeClosesAWindowAndEnterDoesNot) {
  TestDialog dlg;
  dlg.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0);
  When([&] { return dlg.RunningModally(); },
       [&] {
         dlg.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
         // Logged between the two keys, so the entry shows what Enter alone did.
         dlg.log.push_back(IsWindow(dlg.GetHWND()) ? L"open after enter" : L"closed by enter");
         dlg.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
       });
  EXPECT_EQ(dlg.ShowModal(), UINT(IDCANCEL));
  // No "sysclose" here: Escape ends the run without passing SC_CLOSE through OnSysCommand.
  EXPECT_EQ(dlg.log, (std::vector<std::wstring>{L"init", L"windowinit", L"open after enter"}));
  EXPECT_FALSE(IsWindow(dlg.GetHWND()));
}

TEST_F(Windows, SystemCloseTakesTheWindowsOwnRoad) {
  TestDialog dlg;
  dlg.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0);
  dlg.refuseClose = true;
  dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(dlg.GetHWND()));
  dlg.refuseClose = false;
  dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(dlg.GetHWND()));
  EXPECT_EQ(dlg.finals, 1);
}

TEST_F(Windows, TimersMenusAndControlHelpers) {
  // The archive must be set before the menu loads main_menu.xml.
  ASSERT_TRUE(UsePackedSkin());
  TestDialog dlg;
  dlg.Create(nullptr, L"", 0, 0);
  ::SetTimer(dlg.GetHWND(), 10, 5);
  CMenuWnd menu;
  ASSERT_TRUE(menu.Init(nullptr, L"main_menu.xml", POINT{0, 0}, dlg.GetPaintManager()));
  ASSERT_EQ(menu.Items().size(), 4u);
  EXPECT_TRUE(menu.ActivateItem(L"menuAbout"));
  EXPECT_FALSE(menu.ActivateItem(L"menuExit"));
  // The three entries are "init", the timer and the menu command; without a modal run there is no
  // "windowinit". Timer and menu may come in either order, hence the searches below.
  ASSERT_TRUE(PumpMessagesUntil([&] { return dlg.log.size() >= 3; }, testsupport::kStateWaitMs));
  EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), L"timer 10"), dlg.log.end());
  EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), L"menu menuAbout 关于"), dlg.log.end());

  EXPECT_TRUE(dlg.ShowWindow(L"info", false));
  EXPECT_FALSE(dlg.GetPaintManager()->FindControl(L"info")->IsVisible());
  EXPECT_FALSE(dlg.ShowWindow(L"missing", true));
  EXPECT_TRUE(dlg.EnableWindow(L"btnYes", false));
  EXPECT_FALSE(dlg.GetPaintManager()->FindControl(L"btnYes")->Activate());
  EXPECT_TRUE(dlg.SetControlBkImage(L"info", L"images/arrow.png"));
  RECT rc = dlg.GetControlRect(L"btnYes");
  // The button fills the vertical layout's width, which is the 200 of the skin's size="200,100".
  EXPECT_EQ(rc.Width(), 200);
  EXPECT_EQ(dlg.GetControlRect(L"missing"), RECT{});
  dlg.DestroyWindow();
}

TEST_F(Windows, AsyncNotificationsFromGoneSendersAreDropped) {
  TestDialog dlg;
  dlg.Create(nullptr, L"", 0, 0);
  CPaintManagerUI* pm = dlg.GetPaintManager();
  CControlUI* info = pm->FindControl(L"info");
  // The last argument queues the notification instead of delivering it at once, which leaves room
  // to delete one sender in between.
  pm->SendNotify(pm->FindControl(L"btnYes"), L"click", 0, 0, true);
  pm->SendNotify(info, L"click", 0, 0, true);
  static_cast<CContainerUI*>(pm->GetRoot())->Remove(info);  // deleted before delivery
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_EQ(dlg.log, (std::vector<std::wstring>{L"init", L"click btnYes"}));
  dlg.DestroyWindow();
}

TEST_F(Windows, DroppedFilesArriveAsOneMessage) {
  struct DropTarget : TestDialog {
    std::vector<std::wstring> dropped;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
      if (msg != WM_DROPFILES) return TestDialog::HandleCustomMessage(msg, wParam, lParam, handled);
      auto drop = reinterpret_cast<HDROP>(wParam);
      // The index 0xFFFFFFFF asks for the number of files instead of a path.
      UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path;
        DragQueryFileW(drop, i, &path);
        dropped.push_back(path);
      }
      // Ends the use of the handle, so the paths must have been copied out by now.
      DragFinish(drop);
      return 0;
    }
  } dlg;
  dlg.Create(nullptr, L"", 0, 0);
  DragAcceptFiles(dlg.GetHWND(), TRUE);
  ::PostMessage(dlg.GetHWND(), WM_DROPFILES, WPARAM(MakeDropHandle({L"/a/b.mp3", L"/c d/é.wav"})),
                0);
  // One path is enough to wait for: a single message fills the whole list before the condition is
  // looked at again.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !dlg.dropped.empty(); }, testsupport::kStateWaitMs));
  EXPECT_EQ(dlg.dropped, (std::vector<std::wstring>{L"/a/b.mp3", L"/c d/é.wav"}));
  dlg.DestroyWindow();
}
