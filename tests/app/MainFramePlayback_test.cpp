// Playback buttons, SRT export and hold-to-record in the main window without a screen: the
// controls keep their state, mouse messages and timers run through the window's own dispatch,
// the recorder listens to a scripted source, and boxes are read and closed as they come up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/SrtFile.h"
#include "app/support/HiddenMainFrame.h"
#include "app/support/PackedLanguage.h"
#include "common/AppEnv.h"
#include "common/PrivateMessages.h"
#include "engine/support/FakeCaptureSource.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "support/BuiltSkin.h"
#include "support/LoopWaits.h"
#include "support/ScratchFolder.h"

namespace {

// Keeps the text of every message box that comes up and closes it (from a timer, so it also
// works while the box's own modal loop runs).
class BoxWatcher {
 public:
  BoxWatcher() {
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg != WM_TIMER) return 0;
      auto* box = dynamic_cast<CMessageDlg*>(
          CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"QelATConvertDialogClass")));
      if (!box || box == last_) return 0;
      last_ = box;
      if (auto* c = box->FindControl(L"context")) texts_.push_back(c->GetText());
      box->PostMessage(WM_CLOSE);
      return 0;
    });
    SetTimer(target_, 1, 10);
  }
  ~BoxWatcher() { DestroyMessageTarget(target_); }
  std::vector<std::wstring> texts_;

 private:
  HWND target_ = nullptr;
  CMessageDlg* last_ = nullptr;
};

// The text of the plain message box that bringUp shows, which it answers: a GTK message dialog
// once the process has a screen (an earlier test in it may have opened one), else a line on
// standard error.
std::string PlainBoxText(const std::function<void()>& bringUp) {
  if (!CPaintManagerUI::HasScreen()) {
    testing::internal::CaptureStderr();
    bringUp();
    return testing::internal::GetCapturedStderr();
  }
  std::string text;
  bool answered = false;
  HWND watcher = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg != WM_TIMER || answered) return 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l && !answered; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      gchar* shown = nullptr;
      g_object_get(l->data, "text", &shown, nullptr);
      text = shown ? shown : "";
      g_free(shown);
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
      answered = true;
    }
    g_list_free(toplevels);
    return 0;
  });
  SetTimer(watcher, 1, 10);  // timers run inside the dialog's own loop too
  bringUp();
  DestroyMessageTarget(watcher);
  return text;
}

// The window with its function page set as ShowFunctionPage sets it after the sign-in.
class TestFrame : public CMainFrame {
 public:
  void ShowPage(ConvertMode mode) {
    SelectMainPage(mode);
    m_currentMode = mode;
  }
};

class MainFramePlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    ASSERT_TRUE(LoadBuiltSkin());
    language_.Pack(
        "[Message]\nTitle=T\nSRTSave=saved\nStartRecordFail=start failed\n"
        "StopRecordFail=stop failed\nRecordFileNotExist=no recording\n");
    savedData_ = g_appDataFolder;
    g_appDataFolder = data_.wpath();
    savedAccount_ = GetSavedAccount();
    SetSavedAccount({});
    if (realPlayer_) {
      // The program's player library, playing without a sound card.
      silent_ = std::make_unique<ScopedEnv>("FORMATCONVERT_OUTPUT", "null");
      const std::wstring language = g_programFolder;
      g_programFolder = text::FromUtf8(TEST_BINARY_DIR "/app");
      frame_ = new TestFrame;
      g_programFolder = language;
    } else {
      frame_ = new TestFrame;
    }
    hwnd_ = CreateHiddenFrame(frame_);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    DestroyHiddenFrame(frame_, hwnd_);
    g_appDataFolder = savedData_;
    SetSavedAccount(savedAccount_);
  }
  CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  bool Shown(const wchar_t* name) { return Control(name)->IsOwnVisible(); }
  // The record page as the user reaches it, and a point inside "btnRecord" and one outside.
  void ShowRecordPage() { frame_->ShowPage(ConvertModeRecord); }
  LPARAM InsideRecordButton() {
    RECT rc = frame_->GetControlRect(L"btnRecord");
    return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  }
  LPARAM OutsideRecordButton() {
    RECT rc = frame_->GetControlRect(L"btnRecord");
    return MAKELPARAM(rc.right + 40, rc.bottom + 40);
  }
  // Records from a scripted source that delivers in real time for a minute, so a recording
  // runs until the test releases the button.
  std::shared_ptr<FakeSourceScript> ScriptedInput(bool openFails = false) {
    auto script = std::make_shared<FakeSourceScript>();
    script->openFails = openFails;
    script->total = 32000 * 60;
    script->realTime = true;
    frame_->Recorder().SetSourceFactory([script] { return std::make_unique<FakeSource>(script); });
    return script;
  }

  bool realPlayer_ = false;
  std::unique_ptr<ScopedEnv> silent_;
  PackedLanguage language_;
  ScratchFolder data_;
  std::wstring savedData_;
  SavedAccount savedAccount_;
  TestFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(MainFramePlaybackTest, PauseThenPlayResumesWithoutRestartingTheHighlight) {
  frame_->OnPause();
  EXPECT_TRUE(frame_->IsPaused());
  EXPECT_TRUE(Shown(L"btnPlay"));
  EXPECT_FALSE(Shown(L"btnPause"));
  const WPARAM before = frame_->Engine().GetLastPlaybackId();
  frame_->OnPlay();  // resumes: no new playback, no start message
  EXPECT_FALSE(frame_->IsPaused());
  EXPECT_EQ(frame_->Engine().GetLastPlaybackId(), before);
  EXPECT_FALSE(Shown(L"btnPlay"));
  EXPECT_TRUE(Shown(L"btnPause"));
}

class MainFramePlayerTest : public MainFramePlaybackTest {
 protected:
  void SetUp() override {
    realPlayer_ = true;
    MainFramePlaybackTest::SetUp();
  }
};

TEST_F(MainFramePlayerTest, APlaybackThatEndsAtOnceLeavesNoHighlightTimer) {
  ASSERT_TRUE(frame_->Engine().IsPlayerLoaded());
  // An empty file, played: the player thread reports the end at once, here before the start.
  const std::string empty = data_.file("empty.wav");
  WriteFileBytes(empty, "");
  frame_->Engine().SetMediaPath(text::FromUtf8(empty));
  Control(L"converText")->SetText(L"some text");
  frame_->OnPlay();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(L"btnPlay"); }, testsupport::kStateWaitMs));
  // The start was posted before the window began waiting: it has been handled too.
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_EQ(frame_->HighlightTimerId(), 0u);
  EXPECT_FALSE(Shown(L"btnPause"));

  // The same order forced: end, then start of the same playback.
  const WPARAM id = frame_->Engine().GetLastPlaybackId();
  ::SendMessage(hwnd_, WM_PLAY_FINISHED, id, 0);
  ::SendMessage(hwnd_, WM_PLAY_STARTED, id, 0);
  EXPECT_EQ(frame_->HighlightTimerId(), 0u);
  // A start whose end has not come yet runs the timer until the end comes.
  frame_->Engine().PlayAsync();
  const WPARAM next = frame_->Engine().GetLastPlaybackId();
  ::SendMessage(hwnd_, WM_PLAY_STARTED, next, 0);
  EXPECT_EQ(frame_->HighlightTimerId(), kTimerHighlight);
  EXPECT_EQ(frame_->Highlight().LastSegment(), -1);
  ASSERT_TRUE(PumpMessagesUntil([&] { return frame_->HighlightTimerId() == 0; },
                                testsupport::kStateWaitMs));
}

TEST_F(MainFramePlaybackTest, SaveSrtNeedsExactlyOneFileOnThePageOfTheMode) {
  std::vector<std::wstring> asked, folders;
  frame_->SetSrtPathChooser(
      [&](const std::wstring& folder, const std::wstring& suggested, std::wstring& path) {
        folders.push_back(folder);
        asked.push_back(suggested);
        path = data_.wpath() + L"/" + suggested;
        return true;
      });
  const std::vector<SrtEntry> entries = {SrtEntry(1, 0, 10000000, L"hello"),
                                         SrtEntry(2, 10000000, 20000000, L"world")};
  ScratchFolder media;
  const std::wstring talk = media.wpath() + L"/talk.mp3";
  frame_->SubtitleMap().Set(talk, entries);

  // Two files on the audio page: the plain error box, no dialog.
  frame_->ShowPage(ConvertModeAudio);
  frame_->AudioFiles() = {talk, L"/media/b.mp3"};
  EXPECT_NE(PlainBoxText([&] { frame_->OnSaveSrt(); }).find("保存SRT文件出错"), std::string::npos);
  EXPECT_TRUE(asked.empty());

  // One file without subtitles: nothing happens.
  frame_->AudioFiles() = {L"/media/b.mp3"};
  frame_->OnSaveSrt();
  EXPECT_TRUE(asked.empty());

  // One file with subtitles: the dialog opens in its folder, the file is saved under the
  // suggested name, then "SRTSave".
  frame_->AudioFiles() = {talk};
  BoxWatcher boxes;
  frame_->OnSaveSrt();
  EXPECT_EQ(asked, std::vector<std::wstring>{L"talk.srt"});
  EXPECT_EQ(folders, std::vector<std::wstring>{media.wpath()});
  EXPECT_EQ(ReadFileBytes(data_.file("talk.srt")), SrtFileBytes(entries));
  EXPECT_EQ(boxes.texts_, std::vector<std::wstring>{L"saved"});

  // A cancelled dialog or a file that cannot be written shows nothing.
  frame_->SetSrtPathChooser(
      [](const std::wstring&, const std::wstring&, std::wstring&) { return false; });
  frame_->OnSaveSrt();
  frame_->SetSrtPathChooser([&](const std::wstring&, const std::wstring&, std::wstring& path) {
    path = data_.wpath() + L"/no/such/folder.srt";
    return true;
  });
  EXPECT_FALSE(frame_->WriteSrtFile(talk, entries));
  frame_->OnSaveSrt();
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_EQ(boxes.texts_.size(), 1u);
}

TEST_F(MainFramePlaybackTest, ARowsSubtitleButtonSavesThatRowsFile) {
  std::vector<std::wstring> asked;
  frame_->SetSrtPathChooser(
      [&](const std::wstring&, const std::wstring& suggested, std::wstring& path) {
        asked.push_back(suggested);
        path = data_.wpath() + L"/" + suggested;
        return true;
      });
  const std::vector<SrtEntry> entries = {SrtEntry(1, 0, 5000000, L"second")};
  frame_->SubtitleMap().Set(L"/media/b/two.wav", entries);
  frame_->BatchFolder().Set(data_.wpath());
  for (int i = 1; i <= 2; ++i) {
    const std::wstring media = i == 1 ? L"/media/a/one.wav" : L"/media/b/two.wav";
    ::SendMessage(hwnd_, WM_FILE_CONVERTED,
                  reinterpret_cast<WPARAM>(new ConvertResult(L"text", media, 2, i)), 1);
  }
  auto* list = frame_->FindControl<CListUI>(L"listFiles");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  BoxWatcher boxes;
  auto clickRow = [&](int row) {
    TNotifyUI msg;
    msg.sType = DUI_MSGTYPE_CLICK;
    msg.pSender =
        frame_->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), L"btnSRTItem");
    ASSERT_NE(msg.pSender, nullptr);
    frame_->Notify(msg);
  };
  clickRow(0);  // no subtitles for that file: nothing
  EXPECT_TRUE(asked.empty());
  clickRow(1);
  EXPECT_EQ(asked, std::vector<std::wstring>{L"two.srt"});
  EXPECT_EQ(ReadFileBytes(data_.file("two.srt")), SrtFileBytes(entries));
  EXPECT_EQ(boxes.texts_, std::vector<std::wstring>{L"saved"});
}

TEST_F(MainFramePlaybackTest, HoldToRecordStartsOnlyOnTheButtonAndStopsWhereverReleased) {
  auto script = ScriptedInput();
  std::vector<UINT> recorderMessages;
  frame_->Recorder().SetMessageSink(
      [&](UINT msg, WPARAM, LPARAM) { recorderMessages.push_back(msg); });

  // On another page, or outside the button: nothing starts.
  frame_->ShowPage(ConvertModeAudio);
  ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, InsideRecordButton());
  ShowRecordPage();
  ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, OutsideRecordButton());
  EXPECT_FALSE(frame_->IsRecordingHeld());
  EXPECT_FALSE(frame_->Recorder().IsRecording());
  ::SendMessage(hwnd_, WM_LBUTTONUP, 1, OutsideRecordButton());

  // On the button: recording, with its animation; released far away: stopped.
  ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, InsideRecordButton());
  EXPECT_TRUE(frame_->IsRecordingHeld());
  EXPECT_TRUE(frame_->HasCapture());
  EXPECT_TRUE(frame_->Recorder().IsRecording());
  EXPECT_TRUE(Shown(L"Recording"));
  EXPECT_FALSE(Shown(L"btnRecord"));
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerRecording);
  ::SendMessage(hwnd_, WM_LBUTTONUP, 1, MAKELPARAM(-500, 3000));
  EXPECT_FALSE(frame_->IsRecordingHeld());
  EXPECT_FALSE(frame_->HasCapture());
  EXPECT_FALSE(frame_->Recorder().IsRecording());
  EXPECT_FALSE(Shown(L"Recording"));
  EXPECT_TRUE(Shown(L"btnRecord"));
  EXPECT_FALSE(frame_->Animation().IsRunning());
  EXPECT_EQ(recorderMessages, std::vector<UINT>{WM_RECORD_COMPLETE});
  EXPECT_TRUE(std::filesystem::exists(data_.file("record.wav")));

  // A lost pointer grab ends the recording as a release does.
  ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, InsideRecordButton());
  ASSERT_TRUE(frame_->Recorder().IsRecording());
  ::SendMessage(hwnd_, WM_CAPTURECHANGED, 0, 0);
  EXPECT_FALSE(frame_->IsRecordingHeld());
  EXPECT_FALSE(frame_->Recorder().IsRecording());
  EXPECT_TRUE(Shown(L"btnRecord"));
}

TEST_F(MainFramePlaybackTest, APressWhileAnotherAnimationRunsKeepsItAndTheReleaseStopsIt) {
  ScriptedInput();
  frame_->Recorder().SetMessageSink([](UINT, WPARAM, LPARAM) {});
  ShowRecordPage();
  ::SendMessage(hwnd_, WM_SCAN_ANIMATION, 1, kTimerScanAudio);
  ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, InsideRecordButton());
  EXPECT_TRUE(frame_->Recorder().IsRecording());
  EXPECT_EQ(frame_->Animation().RunningId(), kTimerScanAudio);
  ::SendMessage(hwnd_, WM_LBUTTONUP, 1, InsideRecordButton());
  EXPECT_FALSE(frame_->Animation().IsRunning());
}

TEST_F(MainFramePlaybackTest, ARecordingThatCannotStartRestoresTheButtonAndSaysSo) {
  ShowRecordPage();
  BoxWatcher boxes;
  // A device that cannot be opened (reported by WM_RECORD_FAILED while the button is held), and
  // a "record.wav" that cannot be replaced (a folder with a file stands in its place: the
  // recorder refuses at once).
  for (bool deviceFails : {true, false}) {
    SCOPED_TRACE(deviceFails);
    std::filesystem::remove_all(data_.file("record.wav"));
    if (!deviceFails) {
      ASSERT_TRUE(std::filesystem::create_directory(data_.file("record.wav")));
      WriteFileBytes(data_.file("record.wav/keep"), "x");
    }
    ScriptedInput(deviceFails);
    const size_t before = boxes.texts_.size();
    ::SendMessage(hwnd_, WM_LBUTTONDOWN, 1, InsideRecordButton());
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return boxes.texts_.size() > before; }, testsupport::kStateWaitMs));
    EXPECT_EQ(boxes.texts_.back(), L"start failed");
    EXPECT_FALSE(frame_->IsRecordingHeld());
    EXPECT_FALSE(frame_->HasCapture());
    EXPECT_TRUE(Shown(L"btnRecord"));
    EXPECT_FALSE(Shown(L"Recording"));
    EXPECT_FALSE(frame_->Animation().IsRunning());
    // The release that follows is the window's ordinary one: no second box.
    ::SendMessage(hwnd_, WM_LBUTTONUP, 1, InsideRecordButton());
    ASSERT_TRUE(testsupport::PumpQueued());
    EXPECT_EQ(boxes.texts_.size(), before + 1);
  }
}

TEST_F(MainFramePlaybackTest, AMissingRecordingIsReportedAndThePageCanRecordAgain) {
  ShowRecordPage();
  BoxWatcher boxes;
  ::SendMessage(hwnd_, WM_RECORD_COMPLETE, 0, 0);
  EXPECT_EQ(boxes.texts_, std::vector<std::wstring>{L"no recording"});
  EXPECT_TRUE(Shown(L"btnRecord"));
  EXPECT_FALSE(Shown(L"scanRecordConv"));
  EXPECT_FALSE(frame_->Animation().IsRunning());
  EXPECT_TRUE(Shown(L"recordHint"));
  EXPECT_TRUE(Shown(L"comboLangRecord"));
}

}  // namespace
