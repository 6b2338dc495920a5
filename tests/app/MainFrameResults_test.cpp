// What the main window does with each reported result, without a screen: the controls keep
// their state and WM_FILE_CONVERTED runs through the window's own dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/ConvertRun.h"
#include "app/MainFrame.h"
#include "app/ResultFiles.h"
#include "app/Toast.h"
#include "app/support/HiddenMainFrame.h"
#include "app/support/PackedLanguage.h"
#include "common/PrivateMessages.h"
#include "platform/text.h"
#include "support/BuiltSkin.h"
#include "support/FakeFileManager.h"
#include "support/ScratchFolder.h"

namespace {

// Each test gets its own hidden window built from the loaded skin, so pages, lists and transcript
// start fresh. Results are sent and not posted, so their effects can be checked as soon as Report
// returns.
class MainFrameResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    ASSERT_TRUE(LoadBuiltSkin());
    frame_ = new CMainFrame;
    hwnd_ = CreateHiddenFrame(frame_);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override { DestroyHiddenFrame(frame_, hwnd_); }
  CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager()->FindControl(name); }
  // index counts from 1 up to count, and mode travels as the LPARAM. Nothing here deletes the
  // result: its pointer goes out in the WPARAM and ownership goes with it.
  void Report(const std::wstring& text, const std::wstring& media, int count, int index, int mode) {
    auto* result = new ConvertResult(text, media, count, index);
    ::SendMessage(hwnd_, WM_FILE_CONVERTED, reinterpret_cast<WPARAM>(result), mode);
  }
  // Every row repeats the same control names, so the search has to start at the row's own item and
  // not at the window. The row must exist, which is why callers assert the list count first.
  CControlUI* RowPart(int row, const wchar_t* name) {
    auto* list = static_cast<CListUI*>(Control(L"listFiles"));
    return frame_->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name);
  }

  ScratchFolder scratch_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

}  // namespace

TEST_F(MainFrameResultsTest, BatchSavesEachTextListsEveryFileAndMarksAnEmptyOne) {
  // The folder has to be set before the first report, because a text is saved when its result
  // arrives and not at the end of the batch.
  frame_->BatchFolder().Set(scratch_.wpath());
  const int pageBefore = frame_->GetMainPage();
  Report(L"first text", L"/media/a/talk.mp3", 3, 1, 1);
  EXPECT_EQ(frame_->GetMainPage(), pageBefore);  // the page changes only with the last file
  // A file without text still gets its row, but no text file is written for it.
  Report(L"", L"/media/b/empty.mp3", 3, 2, 1);
  Report(L"third text", L"/media/b/talk.mp3", 3, 3, 1);
  EXPECT_EQ(frame_->GetMainPage(), 5);

  auto* list = static_cast<CListUI*>(Control(L"listFiles"));
  ASSERT_EQ(list->GetCount(), 3);
  // A saved name is the media's full file name, extension included, plus ".txt". The two talk.mp3
  // files come from different folders but share one target folder, so the second gets "(1)" before
  // ".txt". The empty entry stands for the row that saved nothing.
  const std::wstring saved[] = {scratch_.wpath() + L"/talk.mp3.txt", L"",
                                scratch_.wpath() + L"/talk.mp3(1).txt"};
  const std::wstring media[] = {L"/media/a/talk.mp3", L"/media/b/empty.mp3", L"/media/b/talk.mp3"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(RowPart(row, L"fileName")->GetText(), media[row]);
    EXPECT_EQ(RowPart(row, L"fileName")->GetToolTip(), media[row]);
    // The row's buttons carry their targets as user data: the play button has the media path, the
    // open button the saved text path, empty if there is none.
    EXPECT_EQ(RowPart(row, L"btnPlayItem")->GetUserData(), media[row]);
    EXPECT_EQ(RowPart(row, L"btnOpenItem")->GetUserData(), saved[row]);
    // The expected image follows from the saved path: rows 0 and 2 show success, row 1 the failure
    // image.
    EXPECT_EQ(RowPart(row, L"status")->GetBkImage(), ResultStatusImage(!saved[row].empty()));
  }
  EXPECT_EQ(ReadFileBytes(scratch_.file("talk.mp3.txt")), ResultTextBytes(L"first text"));
  EXPECT_EQ(ReadFileBytes(scratch_.file("talk.mp3(1).txt")), ResultTextBytes(L"third text"));
  EXPECT_EQ(ReadFileBytes(scratch_.file("empty.mp3.txt")), "");
}

TEST_F(MainFrameResultsTest, BatchWithoutAFolderListsErrorRows) {
  frame_->BatchFolder().Set(L"");
  // Both results carry text, so only the missing folder can turn these rows into errors.
  Report(L"text", L"/media/a.mp3", 2, 1, 2);
  Report(L"text", L"/media/b.mp3", 2, 2, 2);
  auto* list = static_cast<CListUI*>(Control(L"listFiles"));
  ASSERT_EQ(list->GetCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(RowPart(row, L"btnOpenItem")->GetUserData(), L"");
    EXPECT_EQ(RowPart(row, L"status")->GetBkImage(), ResultStatusImage(false));
  }
  EXPECT_EQ(frame_->GetMainPage(), 5);
}

TEST_F(MainFrameResultsTest, SingleFileShowsItsTextOrTheNoResultHint) {
  // A count of 1 leads to the single text page, 4, where the batches above end on the list page,
  // 5.
  Report(L"line one\nline two", L"/media/one.wav", 1, 1, 1);
  EXPECT_EQ(frame_->GetMainPage(), 4);
  EXPECT_EQ(Control(L"converText")->GetText(), L"line one\nline two");
  EXPECT_TRUE(Control(L"converTextLayout")->IsOwnVisible());
  EXPECT_FALSE(Control(L"textNoResult")->IsOwnVisible());
  // The control keeps the bare line feed, while GetRichEditText returns it as CR LF. An unknown
  // control name yields an empty string.
  EXPECT_EQ(frame_->GetRichEditText(L"converText"), L"line one\r\nline two");
  EXPECT_EQ(frame_->GetRichEditText(L"noSuchControl"), L"");

  // This second report goes to the same window, so it also shows that the earlier text is cleared
  // and the text area and the hint change places.
  Report(L"", L"/media/silence.mp4", 1, 1, 2);
  EXPECT_EQ(frame_->GetMainPage(), 4);
  EXPECT_EQ(Control(L"converText")->GetText(), L"");
  EXPECT_FALSE(Control(L"converTextLayout")->IsOwnVisible());
  EXPECT_TRUE(Control(L"textNoResult")->IsOwnVisible());
  // Nothing is saved for a single file.
  EXPECT_EQ(static_cast<CListUI*>(Control(L"listFiles"))->GetCount(), 0);
}

TEST_F(MainFrameResultsTest, RecordingsAddUpInTheTranscript) {
  // The button is put out of use by hand first, so the checks below can only pass if a report
  // brings it back.
  Control(L"btnRecord")->SetEnabled(false);
  Control(L"btnRecord")->SetVisible(false);
  // Count and index are the same as for a single file; mode 3 alone sends the text to the
  // transcript. Parts are joined without a separator, so the space between the sentences is the
  // one that ends this text.
  Report(L"first part. ", L"/data/record.wav", 1, 1, 3);
  Report(L"second part.", L"/data/record.wav", 1, 1, 3);
  EXPECT_EQ(frame_->Transcript(), L"first part. second part.");
  EXPECT_EQ(Control(L"recordText")->GetText(), L"first part. second part.");
  EXPECT_TRUE(Control(L"btnRecord")->IsEnabled());
  EXPECT_TRUE(Control(L"btnRecord")->IsOwnVisible());
  EXPECT_TRUE(Control(L"RecordTool")->IsOwnVisible());
}

// A take that gave no text, recognised as empty or failed, leaves the record page as it was
// before the take (undoing the scan's state), with or without a transcript; an empty one says
// so on the toast. Clearing starts a new transcript.
TEST_F(MainFrameResultsTest, ATakeWithoutTextLeavesTheRecordPageAsBeforeIt) {
  PackedLanguage language;
  language.Pack("[Text]\nRecordNoText=nothing recognised\n");
  // A toast left by an earlier test is removed, so the one found after the empty report must come
  // from that report.
  if (CToast* toast = CToast::Peek()) toast->DestroyWindow();
  frame_->SelectMainPage(3);
  const std::wstring record = L"/data/record.wav";
  auto scanTake = [&] {  // the page while a take converts
    for (const wchar_t* name : {L"recordHint", L"comboLangRecord", L"btnRecord"})
      Control(name)->SetVisible(false);
    // The text box is shown even when there is no transcript yet, so an empty result has to hide
    // it again.
    Control(L"recordText")->SetVisible(true);
  };
  // The transcript alone decides the layout: with text, the box and its tools show; without, the
  // hint and the language list do. The record button shows in both.
  auto expectPage = [&](const std::wstring& transcript) {
    const bool has = !transcript.empty();
    EXPECT_EQ(Control(L"recordText")->GetText(), transcript);
    EXPECT_EQ(frame_->Transcript(), transcript);
    for (const wchar_t* name : {L"recordText", L"RecordTool"})
      EXPECT_EQ(Control(name)->IsOwnVisible(), has) << name;
    for (const wchar_t* name : {L"recordHint", L"comboLangRecord"})
      EXPECT_EQ(Control(name)->IsOwnVisible(), !has) << name;
    EXPECT_TRUE(Control(L"btnRecord")->IsOwnVisible());
  };

  scanTake();
  Report(L"", record, 1, 1, 3);
  expectPage(L"");
  ASSERT_NE(CToast::Peek(), nullptr);
  EXPECT_EQ(CToast::Peek()->State().DisplayedText(), L"nothing recognised");

  scanTake();
  Report(L"first part.", record, 1, 1, 3);
  expectPage(L"first part.");
  scanTake();
  Report(L"", record, 1, 1, 3);
  expectPage(L"first part.");
  // A failed take, after its partial text was shown.
  scanTake();
  // The partial text is only in the control, not in the transcript, so the page can get back to
  // "first part." only by refilling the box from the transcript.
  Control(L"recordText")->SetText(L"first part. half");
  ::SendMessage(hwnd_, WM_CONVERT_FINISHED, ConvertModeRecord, kRunEndedWithoutAnySuccess);
  expectPage(L"first part.");

  // Clearing must empty the transcript as well as the box. Otherwise the next take would give
  // "first part.second part." and not "second part." alone.
  Control(L"btnRecordClear")->Activate();
  expectPage(L"");
  scanTake();
  Report(L"second part.", record, 1, 1, 3);
  expectPage(L"second part.");
  // The toast is reached through a static call and not through the frame, so it is closed here and
  // not left for the next test.
  if (CToast* toast = CToast::Peek()) toast->DestroyWindow();
}

TEST_F(MainFrameResultsTest, OpenResultFolderShowsTheFirstSavedTextOrTheEmptyFolder) {
  testsupport::FakeFileManager fake;
  // The fake can only receive calls on a session bus of the test's own, so without one the test is
  // skipped and not failed.
  if (!fake.serving()) GTEST_SKIP() << "no session bus of our own";
  const std::string folder = scratch_.file("out");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  frame_->BatchFolder().Set(text::FromUtf8(folder));

  // Nothing has been saved yet, so the folder itself is opened, as a URI with a trailing slash.
  frame_->OpenResultFolder();
  ASSERT_TRUE(fake.AwaitCall());
  EXPECT_EQ(fake.method, "ShowFolders");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file://" + folder + "/"});

  // The first call is forgotten, so that the wait and the checks below speak of the second one.
  fake.Clear();
  // This is file 1 of 2: the batch is still unfinished, yet its first saved text can already be
  // shown selected in the folder.
  Report(L"text", L"/media/talk.mp3", 2, 1, 1);
  frame_->OpenResultFolder();
  ASSERT_TRUE(fake.AwaitCall());
  EXPECT_EQ(fake.method, "ShowItems");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file://" + folder + "/talk.mp3.txt"});
}
