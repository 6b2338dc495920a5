/*
 * Runs the toast against a live message loop: queued texts, fade phases, placement over its owner,
 * a request from a worker thread, and its end with the owner or when switched off. The tests ask
 * for a text with ShowToast and read the outcome back through CToast::Peek, which is null while no
 * toast exists. One toast serves the whole process, so TearDown destroys it before the owner and
 * the next test starts without one. State moves on only while messages are pumped, so the tests
 * pump until a condition holds instead of sleeping.
 */
#include "app/Toast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/ui/Controls.h"
#include "platform_ui/support/SkinFixture.h"
#include "support/LoopWaits.h"

namespace {

// A plain window for the toast to belong to.
class OwnerFrame : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"ToastOwnerTest"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"600,400\"><VerticalLayout bkcolor=\"#FFEEEEEE\"/></Window>";
  }
};

class ToastTest : public testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    // Kept rather than asserted: the tests that measure window positions skip without a display,
    // while the others still run.
    hasScreen_ = CPaintManagerUI::InitToolkit();
    ASSERT_TRUE(UsePackedSkin());
  }
  void TearDown() override {
    if (CToast* toast = CToast::Peek()) toast->DestroyWindow();
    // No messages are pumped in between, so DestroyWindow itself has to clear what Peek returns.
    ASSERT_EQ(CToast::Peek(), nullptr);
    // A skipped test never created the owner, and GoesWithItsOwner has already destroyed it.
    if (owner_.GetHWND()) owner_.DestroyWindow();
  }
  std::wstring Shown() {
    CToast* toast = CToast::Peek();
    return toast ? toast->GetDlgItemText(L"toastContent") : L"<none>";
  }
  bool WaitForPhase(int phase, int ms = testsupport::kStateWaitMs) {
    // Peek is asked again on each pass, so a toast destroyed while pumping reads as "not yet"
    // instead of leaving a stale pointer.
    return PumpMessagesUntil(
        [&] { return CToast::Peek() && CToast::Peek()->State().Phase() == phase; }, ms);
  }
  bool hasScreen_ = false;
  OwnerFrame owner_;
};

TEST_F(ToastTest, ShowsQueuedTextsOneAfterTheOtherThenHides) {
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", WS_VISIBLE, 0));
  ASSERT_TRUE(ShowToast(owner_, L"已复制到剪贴板", false, 300));
  CToast* toast = CToast::Peek();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(Shown(), L"已复制到剪贴板");
  EXPECT_TRUE(toast->IsVisible());
  EXPECT_TRUE(ShowToast(owner_, L"已复制到剪贴板", false, 300));  // a repeat: dropped
  EXPECT_TRUE(ShowToast(owner_, L"正在获取账号信息，请稍后再试。", false, 300));
  // Three requests were accepted but two count: the text on show and the one waiting behind it.
  EXPECT_EQ(toast->State().QueuedCount(), 2u);
  EXPECT_EQ(CToast::GetInstance(nullptr), toast);  // one toast for the process

  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown() == L"正在获取账号信息，请稍后再试。"; },
                                testsupport::kStateWaitMs));
  // The pump stops as soon as the text changes, which catches the second text at the start of its
  // own fade-in.
  EXPECT_EQ(toast->State().Phase(), TOAST_FADE_IN);
  ASSERT_TRUE(WaitForPhase(TOAST_IDLE));
  EXPECT_EQ(Shown(), L"");
  EXPECT_FALSE(toast->IsVisible());

  // Gone from the screen, the same text is shown again.
  EXPECT_TRUE(ShowToast(owner_, L"已复制到剪贴板", false, 300));
  EXPECT_EQ(Shown(), L"已复制到剪贴板");
}

TEST_F(ToastTest, SizedToItsTextAndCentredOnTheOwner) {
  if (!hasScreen_) GTEST_SKIP() << "no display";
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", 0, 0));
  owner_.MoveWindow(100, 80);
  owner_.ShowWindow(true);
  // Mapping and moving take effect while messages run, so both are awaited before the owner's
  // rectangle is taken as the reference.
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        const RECT rc = owner_.GetWindowRect();
        return gtk_widget_get_mapped(owner_.GetGtkWindow()) && rc.left == 100 && rc.top == 80;
      },
      testsupport::kStateWaitMs));
  ASSERT_TRUE(testsupport::PumpUntilDrawn(owner_.GetGtkWindow()));
  const RECT ownerRect = owner_.GetWindowRect();

  // Shown for longer than the test takes: it follows its owner only while it is up.
  ASSERT_TRUE(ShowToast(owner_, L"短", false, 600000));
  CToast* toast = CToast::Peek();
  // Sized for its text and placed: centred on the owner.
  const auto centredOnOwner = [&](const RECT& rc, const RECT& owner) {
    return std::abs((rc.left + rc.right) / 2 - (owner.left + owner.right) / 2) <= 2 &&
           std::abs((rc.top + rc.bottom) / 2 - (owner.top + owner.bottom) / 2) <= 2;
  };
  EXPECT_TRUE(PumpMessagesUntil(
      [&] {
        const RECT rc = toast->GetWindowRect();
        return rc.Width() >= 50 && rc.Height() >= 40 && centredOnOwner(rc, ownerRect);
      },
      testsupport::kStateWaitMs));
  RECT small = toast->GetWindowRect();
  EXPECT_GE(small.Width(), 50);   // the text plus 25 + 25 of padding
  EXPECT_GE(small.Height(), 40);  // plus 20 + 20
  EXPECT_NEAR((small.left + small.right) / 2, (ownerRect.left + ownerRect.right) / 2, 2);
  EXPECT_NEAR((small.top + small.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 2);

  // The toast follows its owner when the owner moves.
  owner_.MoveWindow(300, 150);
  ASSERT_TRUE(PumpMessagesUntil([&] { return owner_.GetWindowRect().left == 300; },
                                testsupport::kStateWaitMs));
  const RECT moved = owner_.GetWindowRect();
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        const RECT rc = toast->GetWindowRect();
        return std::abs((rc.left + rc.right) / 2 - (moved.left + moved.right) / 2) <= 2;
      },
      testsupport::kStateWaitMs));
  const RECT followed = toast->GetWindowRect();
  EXPECT_NEAR((followed.top + followed.bottom) / 2, (moved.top + moved.bottom) / 2, 2);

  // A long text wraps at 600 pixels: the toast grows taller, not wider than that.
  toast->HideNow();
  ASSERT_TRUE(ShowToast(owner_, std::wstring(120, L'字'), false, 600000));
  EXPECT_TRUE(
      PumpMessagesUntil([&] { return toast->GetWindowRect().Height() >= small.Height() + 30; },
                        testsupport::kStateWaitMs));
  RECT big = toast->GetWindowRect();
  EXPECT_LE(big.Width(), 600 + 50 + 45);
  EXPECT_GE(big.Height(), small.Height() + 30);  // three lines or more
}

TEST_F(ToastTest, HiddenOwnerCentresOnTheDesktopAndKeepsTheToastHidden) {
  if (!hasScreen_) GTEST_SKIP() << "no display";
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", 0, 0));  // never shown
  ASSERT_TRUE(ShowToast(owner_, L"提示", false, 1000));
  CToast* toast = CToast::Peek();
  const RECT desktop = CWindowWnd::GetDesktopRect();
  // Read without pumping first: ShowToast has already placed the toast, although the owner was
  // never shown.
  const RECT rc = toast->GetWindowRect();
  EXPECT_NEAR((rc.left + rc.right) / 2, (desktop.left + desktop.right) / 2, 2);
  EXPECT_NEAR((rc.top + rc.bottom) / 2, (desktop.top + desktop.bottom) / 2, 2);
  // Ten ticks of the fade-in, each of which follows the owner's visibility (the fade-in takes
  // fifty).
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return toast->State().Opacity() >= 40; }, testsupport::kStateWaitMs));
  // The fade-in advances even though nothing is on the screen; 40 is reached after about a fifth
  // of its ticks, so the phase has not changed yet.
  EXPECT_EQ(toast->State().Phase(), TOAST_FADE_IN);
  EXPECT_FALSE(toast->IsVisible());
}

TEST_F(ToastTest, ToastAskedForOnAWorkerRunsOnTheUiThread) {
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", WS_VISIBLE, 0));
  std::atomic<bool> finished{false}, accepted{false};
  std::thread worker([&] {
    accepted = ShowToast(owner_.GetHWND(), L"来自工作线程", false, 1000);
    finished = true;
  });
  // The loop has to run before the join, as the toast's work belongs to this thread. EXPECT is
  // used because an ASSERT would return here and destroy a joinable std::thread, which terminates
  // the process.
  EXPECT_TRUE(PumpMessagesUntil([&] { return finished.load(); }, testsupport::kStateWaitMs));
  worker.join();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Shown(), L"来自工作线程");
}

TEST_F(ToastTest, GoesWithItsOwner) {
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", WS_VISIBLE, 0));
  ASSERT_TRUE(ShowToast(owner_, L"A", false, 1000));
  owner_.DestroyWindow();
  EXPECT_TRUE(
      PumpMessagesUntil([] { return CToast::Peek() == nullptr; }, testsupport::kStateWaitMs));
}

TEST_F(ToastTest, TurnedOffRefusesTexts) {
  ASSERT_TRUE(owner_.Create(nullptr, L"owner", WS_VISIBLE, 0));
  ASSERT_TRUE(ShowToast(owner_, L"A", false, 1000));
  CToast::SetEnabled(false);
  EXPECT_EQ(Shown(), L"");
  EXPECT_FALSE(ShowToast(owner_, L"B", false, 1000));
  // The switch is static and outlives this test; left off, it would make later tests in the same
  // process fail.
  CToast::SetEnabled(true);
  EXPECT_TRUE(ShowToast(owner_, L"B", false, 1000));
}

}  // namespace
