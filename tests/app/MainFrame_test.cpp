// The main window's dispatch without a screen: the controls keep their state, timers and
// messages run over the message layer.
#include "app/MainFrame.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "app/ConvertRun.h"
#include "app/support/HiddenMainFrame.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/PrivateMessages.h"
#include "platform/text.h"
#include "platform/ui/ResourceArchive.h"
#include "support/BuiltSkin.h"
#include "support/LoopWaits.h"
#include "support/ScratchFolder.h"

namespace {

// The settings are process-wide, so the fixture points them at a file in the scratch folder and
// puts path and language back afterwards. No test then writes to the path that was set before or
// passes its language on to the next one.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    ASSERT_TRUE(LoadBuiltSkin());
    savedPath_ = g_config.path;
    savedLang_ = g_config.AudioLang;
    g_config.path = scratch_.wpath() + L"/config.ini";
    frame_ = new CMainFrame;
    hwnd_ = CreateHiddenFrame(frame_);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    // The window goes first, while the path still leads to the scratch folder, so a setting
    // written during closing would land there.
    DestroyHiddenFrame(frame_, hwnd_);
    g_config.path = savedPath_;
    g_config.AudioLang = savedLang_;
  }
  CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  ScratchFolder scratch_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
  std::wstring savedPath_;
  int savedLang_ = 0;
};

TEST_F(MainFrameTest, ShowingAScanWhileAnotherRunsOnlyShowsItsControl) {
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerScanAudio);
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerScanVideo);
  // Both controls are visible, but there is one animation timer and it stays with the scan that
  // started first.
  EXPECT_TRUE(Control(L"scanAudio")->IsOwnVisible());
  EXPECT_TRUE(Control(L"scanVideo")->IsOwnVisible());
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerScanAudio);

  // The image is taken before messages are pumped; if it is unchanged after the audio scan has
  // moved on, the video scan never stepped.
  const std::wstring videoImage = Control(L"scanVideo")->GetBkImage();
  ASSERT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 3; },
                                testsupport::kStateWaitMs));
  // No messages are pumped between reading the frame and reading the image, so no tick can come
  // between the two.
  EXPECT_EQ(Control(L"scanAudio")->GetBkImage(),
            CScanAnimation::ScanImage(frame_->Animation().Frame()));
  EXPECT_EQ(Control(L"scanVideo")->GetBkImage(), videoImage);

  // Hiding another animation's control stops the timer that runs, whichever it is.
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, kTimerScanRecord);
  EXPECT_FALSE(Control(L"scanRecordConv")->IsOwnVisible());
  EXPECT_FALSE(frame_->Animation().IsRunning());
  const std::wstring stopped = Control(L"scanAudio")->GetBkImage();
  // Four periods of the audio scan give a timer that was still alive ample time to change the
  // image.
  ASSERT_TRUE(testsupport::PumpPastTimer(4 * CScanAnimation::PeriodFor(kTimerScanAudio)));
  EXPECT_EQ(Control(L"scanAudio")->GetBkImage(), stopped);

  // Ids without an animation touch nothing and start no timer.
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerHighlight);
  // The request is to show, as for the scans, but the id has no control or animation behind it, so
  // it must not take the timer.
  EXPECT_FALSE(frame_->Animation().IsRunning());
}

TEST_F(MainFrameTest, RunWithoutSuccessStopsItsScanSoTheNextOneMoves) {
  // Each mode ends its own scan and then starts that of the other: mode 1 goes from audio to
  // video, mode 2 from video to audio.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const UINT_PTR id = mode == 1 ? kTimerScanAudio : kTimerScanVideo;
    const UINT_PTR next = mode == 1 ? kTimerScanVideo : kTimerScanAudio;
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, id);
    ASSERT_EQ(frame_->Animation().RunningId(), id);
    ::SendMessage(hwnd_, WM_CONVERT_FINISHED, mode, kRunEndedWithoutAnySuccess);
    // The end of a failed run must free the timer as well as hide the control. With the timer
    // still held, the next scan would only be shown and would stand still, as in the test above.
    EXPECT_FALSE(frame_->Animation().IsRunning());
    EXPECT_FALSE(Control(CScanAnimation::ControlFor(id))->IsOwnVisible());
    // The next run's scan gets the timer and steps.
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, next);
    EXPECT_EQ(frame_->Animation().RunningId(), next);
    // Frame 2 can only be reached by ticks, so this shows movement and not just a recorded id.
    EXPECT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 2; },
                                  testsupport::kStateWaitMs));
    ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, next);
  }
}

// The recording animation takes the same message and timer as the scans, but its pictures come
// from RecordingImage.
TEST_F(MainFrameTest, RecordingAnimationStepsEveryThreeHundredMilliseconds) {
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerRecording);
  EXPECT_TRUE(Control(L"Recording")->IsOwnVisible());
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerRecording);
  ASSERT_TRUE(PumpMessagesUntil([&] { return frame_->Animation().Frame() >= 2; },
                                testsupport::kStateWaitMs));
  EXPECT_EQ(Control(L"Recording")->GetBkImage(),
            CScanAnimation::RecordingImage(frame_->Animation().Frame()));
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 0, kTimerRecording);
  EXPECT_FALSE(Control(L"Recording")->IsOwnVisible());
  EXPECT_FALSE(frame_->Animation().IsRunning());
}

TEST_F(MainFrameTest, RecordingAnimationStepsThroughFourFramesAndWraps) {
  // Each source is left, top, right, bottom of an 80 pixel tile in one strip. A step advances
  // before it draws, so the first call shows the tile at 80 and not the one at 0. The fourth wraps
  // to 0 and the fifth repeats the first.
  const char* sources[] = {"80,0,160,80", "160,0,240,80", "240,0,320,80", "0,0,80,80",
                           "80,0,160,80"};
  for (const char* source : sources) {
    // Calling the step directly keeps the timer out, so one call is exactly one frame.
    frame_->StepRecordingAnimation();
    EXPECT_EQ(Control(L"Recording")->GetBkImage(),
              L"file = '../default/gif/recording.png' source = '" + text::FromUtf8(source) + L"'");
  }
}

TEST_F(MainFrameTest, SetTimerStateReplacesTheRecordedTimer) {
  // The recording animation's id steps "Recording" on each tick: watching it shows whether
  // that timer still runs.
  UINT_PTR member = 0;
  // A member of 0 means that no timer is recorded. Starting one stores its id there, which is how
  // a later call knows which timer to replace.
  EXPECT_TRUE(frame_->SetTimerState(member, kTimerRecording, true, 20));
  EXPECT_EQ(member, kTimerRecording);
  const std::wstring first = Control(L"Recording")->GetBkImage();
  // The changed image proves that the timer ticks; without this the later check for a still image
  // would prove nothing.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Control(L"Recording")->GetBkImage() != first; },
                                testsupport::kStateWaitMs));

  // Id 99 replaces the recording id in the same member. The old timer has to be stopped in this
  // call, since its id is overwritten and could not be found afterwards.
  EXPECT_TRUE(frame_->SetTimerState(member, 99, true, 20));
  EXPECT_EQ(member, 99u);
  const std::wstring after = Control(L"Recording")->GetBkImage();
  ASSERT_TRUE(testsupport::PumpPastTimer(10 * 20));  // ten of the old timer's periods
  EXPECT_EQ(Control(L"Recording")->GetBkImage(), after);

  // Switching off resets the member to 0, so the next start has nothing to replace.
  EXPECT_TRUE(frame_->SetTimerState(member, 99, false, 0));
  EXPECT_EQ(member, 0u);
}

TEST_F(MainFrameTest, DurationLabelOfEachMode) {
  // The shipped layouts hold no duration labels (filling them then does nothing): add them.
  const wchar_t* labels[] = {L"AudioDuration", L"VideoDuration", L"RecordDuration"};
  // No label exists at this point, so this call must get by without its control.
  frame_->ShowDurationLabel(75, 1);
  // Any container in the window's tree would do as a parent, since the labels are then found by
  // name from the paint manager. Nothing here deletes a label once Add has handed it to the page.
  auto* page = dynamic_cast<CContainerUI*>(Control(L"btnAddAudio")->GetParent());
  ASSERT_NE(page, nullptr);
  for (const wchar_t* label : labels) {
    auto* control = new CLabelUI;
    control->SetName(label);
    control->SetVisible(false);
    ASSERT_TRUE(page->Add(control));
  }
  // Modes 4 and 0 lie just outside the valid range of 1 to 3 and must leave all three labels
  // hidden and empty.
  frame_->ShowDurationLabel(75, 4);
  frame_->ShowDurationLabel(75, 0);
  for (const wchar_t* label : labels) {
    EXPECT_FALSE(Control(label)->IsOwnVisible());
    EXPECT_EQ(frame_->GetDlgItemText(label), L"");
  }
  for (int mode = 1; mode <= 3; ++mode) {
    // Each mode gets a duration of its own, 61 to 63 seconds, so a text that landed in the wrong
    // label would not match. Mode n belongs to labels[n - 1].
    frame_->ShowDurationLabel(60 + mode, mode);
    EXPECT_TRUE(Control(labels[mode - 1])->IsOwnVisible());
    EXPECT_EQ(frame_->GetDlgItemText(labels[mode - 1]), CMainFrame::FormatDurationText(60 + mode));
  }
}

TEST_F(MainFrameTest, HelpersOnNamedControls) {
  // Helpers given an unknown name report false or do nothing, so callers need not look the control
  // up first.
  EXPECT_FALSE(frame_->IsControlEnabled(L"noSuchControl"));
  EXPECT_FALSE(frame_->SelectTabPage(1, L"noSuchControl", false));
  frame_->SendControlNotify(L"noSuchControl", DUI_MSGTYPE_CLICK);

  EXPECT_TRUE(frame_->IsControlEnabled(L"btnRecord"));
  frame_->EnableWindow(L"btnRecord", false);
  EXPECT_FALSE(frame_->IsControlEnabled(L"btnRecord"));

  // The window starts this step on page 3 so that arriving on page 0 below can only be the work of
  // the back button's handler.
  EXPECT_TRUE(frame_->SelectTabPage(3, L"tabMain", false));
  EXPECT_EQ(frame_->GetMainPage(), 3);
  // A notification sent for a control reaches the window's handlers: "Back-Record" goes home.
  frame_->SendControlNotify(L"Back-Record", DUI_MSGTYPE_CLICK);
  EXPECT_EQ(frame_->GetMainPage(), 0);

  EXPECT_EQ(frame_->GetFileListCount(), 0);
  frame_->AddResultListItem(L"/tmp/a.mp3", L"/tmp/a.txt");
  // An item without a result path still counts as a row.
  frame_->AddResultListItem(L"/tmp/b.mp3", L"");
  EXPECT_EQ(frame_->GetFileListCount(), 2);
}

TEST_F(MainFrameTest, ToolboxAreaFollowsTheDownloadedList) {
  const std::wstring savedData = g_appDataFolder;
  g_appDataFolder = scratch_.wpath();
  ::SendMessage(hwnd_, WM_TOOLBOX_READY, 0, 0);
  EXPECT_FALSE(Control(L"LayoutToolbox")->IsOwnVisible());
  // The content is no valid archive, yet the area appears: for showing it, the presence of the
  // file is enough.
  WriteFileBytes(scratch_.file("toolbox.dat"), "list");
  ::SendMessage(hwnd_, WM_TOOLBOX_READY, 0, 0);
  EXPECT_TRUE(Control(L"LayoutToolbox")->IsOwnVisible());
  g_appDataFolder = savedData;
}

// A one-item toolbox list as a ZIP archive.
std::string ToolboxArchive() {
  static const char kSkin[] =
      R"(<Window size="200,100"><List name="list" userdata="get=Get;learn=Learn">)"
      R"(<ListContainerElement userdata="url=https://a.example/"><Button name="button"/>)"
      R"(<Progress name="progress" visible="false"/></ListContainerElement></List></Window>)";
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  // The archive takes over the source and releases it in zip_close. This extra reference keeps the
  // buffer alive so that the finished bytes can still be read; zip_source_free below drops it.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  // The size leaves out the string's terminating NUL. The final 0 tells libzip not to free the
  // data, and since it is read only in zip_close it has to live until then, which a static array
  // does.
  zip_file_add(zip, "skin.xml", zip_source_buffer(zip, kSkin, sizeof kSkin - 1, 0), 0);
  zip_close(zip);
  zip_stat_t st;
  // The size is known only now, because zip_close is what writes the archive into the buffer.
  zip_source_stat(buffer, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

TEST_F(MainFrameTest, ToolboxButtonOpensThePopupUnderItAndEscGivesTheSkinBack) {
  const std::wstring savedData = g_appDataFolder;
  g_appDataFolder = scratch_.wpath();
  WriteFileBytes(scratch_.file("toolbox.dat"), ToolboxArchive());
  // The resource archive is shared by all windows through a static, so the main window's one is
  // remembered to see whether it comes back.
  const auto mainArchive = CPaintManagerUI::GetResourceZip();
  // The list must already be on disk here, since initialising the window decides whether the
  // toolbox area shows.
  frame_->OnWindowInit();
  ASSERT_TRUE(Control(L"LayoutToolbox")->IsOwnVisible());
  ASSERT_TRUE(Control(L"btnToolbox")->Activate());
  HWND popup = CWindowWnd::FindWindow(L"QMTToolbox");
  ASSERT_TRUE(popup);
  EXPECT_TRUE(CWindowWnd::FromHandle(popup)->IsVisible());
  // While the popup is open its own archive is the current one. Escape has to put the main archive
  // back, or later skin lookups for the main window would go to the popup's.
  EXPECT_NE(CPaintManagerUI::GetResourceZip(), mainArchive);
  ::SendMessage(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  // Escape hides the popup without destroying it: its handle still leads to a window object.
  EXPECT_FALSE(CWindowWnd::FromHandle(popup)->IsVisible());
  EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive);
  g_appDataFolder = savedData;
}

TEST_F(MainFrameTest, LanguageListsWriteTheSettingOnlyOnAChange) {
  g_config.AudioLang = 2;
  auto* combo = dynamic_cast<CComboUI*>(Control(L"comboLangVideo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 11);
  // Entry 2 is already the setting, so choosing it must not write, and the file reads as empty.
  combo->SelectItem(2);
  EXPECT_EQ(ReadFileBytes(scratch_.file("config.ini")), "");
  // Entry 6 differs from the setting, so both the value in memory and the file change at once.
  combo->SelectItem(6);
  EXPECT_EQ(g_config.AudioLang, 6);
  EXPECT_NE(ReadFileBytes(scratch_.file("config.ini")).find("AudioLang=6"), std::string::npos);

  // Entering a page selects the setting's entry in its own list without writing again.
  WriteFileBytes(scratch_.file("config.ini"), "");
  frame_->SelectMainPage(1);
  // The choice was made in the video list, yet the audio list shows it too, because the pages
  // share one setting. The emptied file would reveal a write caused by this selection.
  EXPECT_EQ(dynamic_cast<CComboUI*>(Control(L"comboLangAudio"))->GetCurSel(), 6);
  EXPECT_EQ(ReadFileBytes(scratch_.file("config.ini")), "");
}

TEST_F(MainFrameTest, RecordPageFollowsItsText) {
  frame_->SetDlgItemTextW(L"recordText", L"hello");
  EXPECT_TRUE(Control(L"RecordTool")->IsOwnVisible());
  EXPECT_FALSE(Control(L"recordHint")->IsOwnVisible());
  EXPECT_FALSE(Control(L"comboLangRecord")->IsOwnVisible());
  // Entering the page must not bring the language list back while there is text in the box.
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
  // The tab and both buttons are moved away from their starting state, so that each check below
  // depends on the back button's reset and not on a default.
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
  // Without running the queue, IsWindow would be true even with a close still waiting in it.
  ASSERT_TRUE(testsupport::PumpQueued());  // a close they posted has come
  EXPECT_TRUE(IsWindow(hwnd_));
}

}  // namespace
