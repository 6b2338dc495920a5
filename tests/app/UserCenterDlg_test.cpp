// The user-centre window and the copy notice, opened from a main window on a display and
// driven by clicks while they run modally.
#include "app/UserCenterDlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "app/MainFrame.h"
#include "app/support/HiddenMainFrame.h"
#include "app/support/ModalDriver.h"
#include "app/support/PackedLanguage.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "online/SavedAccount.h"
#include "platform/ui/Clipboard.h"
#include "support/BuiltSkin.h"
#include "support/LoopWaits.h"
#include "support/PrivateRegistry.h"
#include "support/ScratchFolder.h"
#include "support/WindowScreenshot.h"

namespace {

class UserCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(LoadBuiltSkin());
    language_.Pack("[Message]\nTitle=提示\nCopyClipboard=已复制到剪贴板。\n");
    savedConfig_ = g_config.path;
    savedRemind_ = g_config.RemindWhenCopy;
    // Anything the frame saves to its settings during a test goes to the scratch folder; TearDown
    // puts the path and the copy notice setting back.
    g_config.path = data_.wpath() + L"/config.ini";
    ClearSavedAccount();
    frame_ = new CMainFrame;
    hwnd_ = CreateHiddenFrame(frame_);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    DestroyHiddenFrame(frame_, hwnd_);
    ClearSavedAccount();
    g_config.path = savedConfig_;
    g_config.RemindWhenCopy = savedRemind_;
  }

  // Opens the user centre, presses "copyAccount", keeps what it showed and closes it.
  struct Seen {
    std::wstring account, nickname, clipboard;
    std::vector<std::wstring> boxes;
    UINT result = 0;
  };
  Seen CopyFromUserCenter(const std::string& screenshot) {
    Seen seen;
    // A marker that the copy must replace. With nobody signed in the expected clipboard is empty,
    // which would prove nothing if it had been empty before.
    SetClipboardText(L"left over");
    BoxCloser boxes;
    int step = 0;
    // ShowUserCenter blocks in its modal loop, so this callback does the clicking from inside it.
    // Returning false asks for another call and true ends the driver. Step 0 reads the fields and
    // presses copy; later calls wait for the notice and then close the window.
    Every50ms driver([&] {
      auto* dlg = FindOpenDialog<CUserCenterDlg>();
      if (!dlg) return false;
      if (step == 0) {
        seen.account = dlg->GetDlgItemText(L"account");
        seen.nickname = dlg->GetDlgItemText(L"nickname");
        testsupport::SaveWindowScreenshot(dlg->GetGtkWindow(), screenshot);
        dlg->FindControl(L"copyAccount")->Activate();
        step = 1;
        return false;
      }
      // Closing waits until the copy notice has been recorded, otherwise the window could go
      // before its text was kept.
      if (boxes.texts.empty()) return false;
      dlg->FindControl(L"btnClose")->Activate();
      return true;
    });
    seen.result = frame_->ShowUserCenter();
    // Shows that the callback reached its last step and the window was not closed some other way.
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(FindOpenDialog<CUserCenterDlg>(), nullptr);  // closed and deleted itself
    GetClipboardText(seen.clipboard);
    seen.boxes = boxes.texts;
    return seen;
  }

  PackedLanguage language_;
  ScratchFolder data_;
  testsupport::PrivateRegistry registry_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
  std::wstring savedConfig_;
  int savedRemind_ = 1;
};

// One test for both: tests run side by side on one display, and the clipboard is shared.
TEST_F(UserCenterTest, ShowsTheSavedAccountAndCopiesItsName) {
  {
    SCOPED_TRACE("nobody signed in");
    const Seen seen = CopyFromUserCenter("user_centre_empty.png");
    EXPECT_EQ(seen.account, L"");
    EXPECT_EQ(seen.nickname, L"");
    EXPECT_EQ(seen.clipboard, L"");
    // The notice appears even when the copied name is empty, with the text packed in SetUp.
    EXPECT_EQ(seen.boxes, std::vector<std::wstring>{L"已复制到剪贴板。"});
    EXPECT_EQ(seen.result, 1u);
  }
  {
    SCOPED_TRACE("signed in");
    // The angle brackets in the nickname check that it reaches the window unchanged and is not
    // read as markup.
    SaveAccount(L"13712345678", L"小明 <Ming>", 1, nullptr);
    const Seen seen = CopyFromUserCenter("user_centre.png");
    EXPECT_EQ(seen.account, L"13712345678");
    EXPECT_EQ(seen.nickname, L"小明 <Ming>");
    EXPECT_EQ(seen.clipboard, L"13712345678");
    EXPECT_EQ(seen.boxes.size(), 1u);
  }
}

TEST_F(UserCenterTest, CopyNoticeOpensOnlyWhileItIsWanted) {
  g_config.RemindWhenCopy = 0;
  int opened = 0;
  // Returning false each time keeps the watcher alive for both halves of the test. It also closes
  // the notice, without which the second ShowMessageCopyDialog call would not return.
  Every50ms watcher([&] {
    if (auto* dlg = FindOpenDialog<CMessageCopyDlg>()) {
      ++opened;
      dlg->FindControl(L"btnClose")->Activate();
    }
    return false;
  });
  // With the setting at 0 the call returns 0 at once instead of running a modal loop.
  EXPECT_EQ(frame_->ShowMessageCopyDialog(), 0u);
  ASSERT_TRUE(testsupport::PumpQueued());  // a notice it posted would have come up by now
  EXPECT_EQ(opened, 0);

  g_config.RemindWhenCopy = 1;
  EXPECT_EQ(frame_->ShowMessageCopyDialog(), 1u);
  // The count was still 0 before this call, so one means the notice opened once and the first
  // press closed it.
  EXPECT_EQ(opened, 1);
}

}  // namespace
