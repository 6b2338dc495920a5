// The main window's dispatch without a screen: the controls keep their state, timers and
// messages run over the message layer.
#include "app/MainFrame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/ConvertRun.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/PrivateMessages.h"
#include "support/BuiltSkin.h"
#include "support/ScratchFolder.h"

namespace {

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    ASSERT_TRUE(LoadBuiltSkin());
    savedPath_ = g_config.path;
    savedLang_ = g_config.AudioLang;
    g_config.path = scratch_.wpath() + L"/config.ini";
    frame_ = new CMainFrame;
    ASSERT_NE(frame_->Create(nullptr, L"", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0), nullptr);
    hwnd_ = frame_->GetHWND();
  }
  void TearDown() override {
    if (frame_ && IsWindow(hwnd_)) frame_->DestroyWindow();  // the window deletes itself
    RunMessageLoop();                                        // takes the quit the window posted
    g_config.path = savedPath_;
    g_config.AudioLang = savedLang_;
  }
  CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  void Pump(int ms) {
    PumpMessagesUntil([] { return false; }, ms);
  }

  ScratchFolder scratch_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
  std::wstring savedPath_;
  int savedLang_ = 0;
};

TEST_F(MainFrameTest, ShowingAScanWhileAnotherRunsOnlyShowsItsControl) {
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerScanAudio);
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerScanVideo);
  EXPECT_TRUE(Control(L"scanAudio")->IsOwnVisible());
  EXPECT_TRUE(Control(L"scanVideo")->IsOwnVisible());
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerScanAudio);

  const std::wstring videoImage = Control(L"scanVideo")->GetBkImage();
  ASSERT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 3; }, 5000));
  EXPECT_EQ(Control(L"scanAudio")->GetBkImage(),
            CScanAnimation::ScanImage(frame_->Animation().Frame()));
  EXPECT_EQ(Control(L"scanVideo")->GetBkImage(), videoImage);

  // Hiding another animation's control stops the timer that runs, whichever it is.
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, kTimerScanRecord);
  EXPECT_FALSE(Control(L"scanRecordConv")->IsOwnVisible());
  EXPECT_FALSE(frame_->Animation().IsRunning());
  const std::wstring stopped = Control(L"scanAudio")->GetBkImage();
  Pump(200);
  EXPECT_EQ(Control(L"scanAudio")->GetBkImage(), stopped);

  // Ids without an animation touch nothing and start no timer.
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerHighlight);
  EXPECT_FALSE(frame_->Animation().IsRunning());
}

TEST_F(MainFrameTest, RunWithoutSuccessStopsItsScanSoTheNextOneMoves) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const UINT_PTR id = mode == 1 ? kTimerScanAudio : kTimerScanVideo;
    const UINT_PTR next = mode == 1 ? kTimerScanVideo : kTimerScanAudio;
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, id);
    ASSERT_EQ(frame_->Animation().RunningId(), id);
    ::SendMessage(hwnd_, WM_CONVERT_FINISHED, mode, kRunEndedWithoutAnySuccess);
    EXPECT_FALSE(frame_->Animation().IsRunning());
    EXPECT_FALSE(Control(CScanAnimation::ControlFor(id))->IsOwnVisible());
    // The next run's scan gets the timer and steps.
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, next);
    EXPECT_EQ(frame_->Animation().RunningId(), next);
    EXPECT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 2; }, 5000));
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, next);
  }
}

TEST_F(MainFrameTest, RecordingAnimationStepsEveryThreeHundredMilliseconds) {
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerRecording);
  EXPECT_TRUE(Control(L"Recording")->IsOwnVisible());
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerRecording);
  ASSERT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 2; }, 5000));
  EXPECT_EQ(Control(L"Recording")->GetBkImage(),
            CScanAnimation::RecordingImage(frame_->Animation().Frame()));
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, kTimerRecording);
  EXPECT_FALSE(Control(L"Recording")->IsOwnVisible());
  EXPECT_FALSE(frame_->Animation().IsRunning());
}

TEST_F(MainFrameTest, ToolboxAreaFollowsTheDownloadedList) {
  const std::wstring savedData = g_appDataFolder;
  g_appDataFolder = scratch_.wpath();
  ::SendMessage(hwnd_, WM_TOOLBOX_READY, 0, 0);
  EXPECT_FALSE(Control(L"LayoutToolbox")->IsOwnVisible());
  WriteFileBytes(scratch_.file("toolbox.dat"), "list");
  ::SendMessage(hwnd_, WM_TOOLBOX_READY, 0, 0);
  EXPECT_TRUE(Control(L"LayoutToolbox")->IsOwnVisible());
  g_appDataFolder = savedData;
}

TEST_F(MainFrameTest, LanguageListsWriteTheSettingOnlyOnAChange) {
  g_config.AudioLang = 2;
  auto* combo = dynamic_cast<CComboUI*>(Control(L"comboLangVideo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 11);
  combo->SelectItem(2);
  EXPECT_EQ(ReadFileBytes(scratch_.file("config.ini")), "");
  combo->SelectItem(6);
  EXPECT_EQ(g_config.AudioLang, 6);
  EXPECT_NE(ReadFileBytes(scratch_.file("config.ini")).find("AudioLang=6"), std::string::npos);

  // Entering a page selects the setting's entry in its own list without writing again.
  WriteFileBytes(scratch_.file("config.ini"), "");
  frame_->SelectMainPage(1);
  EXPECT_EQ(dynamic_cast<CComboUI*>(Control(L"comboLangAudio"))->GetCurSel(), 6);
  EXPECT_EQ(ReadFileBytes(scratch_.file("config.ini")), "");
}

TEST_F(MainFrameTest, RecordPageFollowsItsText) {
  frame_->SetDlgItemTextW(L"recordText", L"hello");
  EXPECT_TRUE(Control(L"RecordTool")->IsOwnVisible());
  EXPECT_FALSE(Control(L"recordHint")->IsOwnVisible());
  EXPECT_FALSE(Control(L"comboLangRecord")->IsOwnVisible());
  frame_->SelectMainPage(3);
  EXPECT_FALSE(Control(L"comboLangRecord")->IsOwnVisible());

  // "btnRecordClear" empties the box; the page returns to its hint.
  Control(L"btnRecordClear")->Activate();
  EXPECT_EQ(frame_->GetDlgItemText(L"recordText"), L"");
  EXPECT_FALSE(Control(L"RecordTool")->IsOwnVisible());
  EXPECT_TRUE(Control(L"recordHint")->IsOwnVisible());
  EXPECT_TRUE(Control(L"comboLangRecord")->IsOwnVisible());
  EXPECT_TRUE(Control(L"btnRecord")->IsOwnVisible());
}

TEST_F(MainFrameTest, BackButtonsLeadHomeAndResetTheirPage) {
  frame_->AudioFiles() = {L"/tmp/a.mp3", L"/tmp/b.mp3"};
  frame_->SelectMainPage(1);
  frame_->SelectTab(L"tabAddAudio", 1);
  frame_->ShowWindow(L"btnAddAudio", false);
  frame_->ShowWindow(L"btnZorad2Avu", true);
  Control(L"Back-Audio")->Activate();
  EXPECT_EQ(frame_->GetMainPage(), 0);
  EXPECT_TRUE(frame_->AudioFiles().empty());
  EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(Control(L"tabAddAudio"))->GetCurSel(), 0);
  EXPECT_TRUE(Control(L"btnAddAudio")->IsOwnVisible());
  EXPECT_FALSE(Control(L"btnZorad2Avu")->IsOwnVisible());
}

TEST_F(MainFrameTest, EnterAndEscapeDoNothing) {
  EXPECT_EQ(frame_->ResponseDefaultKeyEvent(VK_RETURN), 0);
  EXPECT_EQ(frame_->ResponseDefaultKeyEvent(VK_ESCAPE), 0);
  // Other windows close on Escape (the window base's default); the main window stays.
  ::SendMessage(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0);
  ::SendMessage(hwnd_, WM_KEYDOWN, VK_RETURN, 0);
  Pump(100);
  EXPECT_TRUE(IsWindow(hwnd_));
}

}  // namespace
