// The main window's transcript read through the accessibility bus, as a screen reader working by
// offsets reads it: a long transcript is held in pieces with hidden breaks between them, and what
// the bus is told (the character count, the text between two offsets, the caret, the selection)
// is in the text's own characters; a selection made over the bus marks those characters.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/ConvertResult.h"
#include "app/MainFrame.h"
#include "common/Config.h"
#include "common/PrivateMessages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/ui/WrapPieces.h"
#include "support/BuiltSkin.h"
#include "support/ProgramSession.h"
#include "support/ScratchFolder.h"
#include "support/WindowQuit.h"

namespace {

std::string U8(const std::wstring& s) { return text::ToUtf8(s); }

class TranscriptAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    g_config.path = scratch_.wpath() + L"/config.ini";
    frame_ = new CMainFrame;  // it deletes itself when its window closes
    ASSERT_NE(frame_->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
    hwnd_ = frame_->GetHWND();
    frame_->ShowWindow(true);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) {
      frame_->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      EXPECT_TRUE(PumpMessagesUntil([&] { return !IsWindow(hwnd_); }, 3000));
      EXPECT_TRUE(TakePostedQuit());
    }
  }

  // A recording's sentences, reported one by one as a recording's run reports them, until the
  // transcript is `chars` long; the transcript.
  std::wstring Record(size_t chars) {
    std::wstring transcript;
    for (int i = 0; transcript.size() < chars; ++i) {
      std::wstring said =
          L"sentence " + std::to_wstring(i) + L" of the talk, 第" + std::to_wstring(i) + L"句话。 ";
      if (i % 70 == 69) said += L"\r\n";
      transcript += said;
      auto* result = new ConvertResult(said, L"/media/talk.wav", 1, 1);
      ::SendMessage(hwnd_, WM_FILE_CONVERTED, reinterpret_cast<WPARAM>(result), 3);
    }
    return transcript;
  }

  // What the accessibility bus tells of the control (tests/ui/atspi_text.py); the UI thread
  // answers the bus meanwhile.
  Json::Value AskBus(const std::string& name, const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {"/usr/bin/python3", TEST_SOURCE_DIR "/tests/ui/atspi_text.py",
                                     std::to_string(getpid()), name};
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::atomic<bool> done{false};
    process::RunResult result;
    std::thread asker([&] {
      process::RunOptions options;
      options.stdoutMode = process::Output::Capture;
      options.stderrMode = process::Output::Capture;
      options.timeoutMs = 90000;
      result = process::Run(argv, options);
      done = true;
    });
    PumpMessagesUntil([&] { return done.load(); }, -1);  // the run has its own time limit
    asker.join();
    Json::Value told;
    EXPECT_TRUE(result.ExitedWith(0) && Json::Reader().parse(result.out, told))
        << result.out << result.err;
    return told;
  }

  ScratchFolder scratch_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

// The text positions of the view's hidden breaks.
std::vector<int> BreakPositions(GtkTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* all = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  char* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::wstring withBreaks = text::FromUtf8(all), text = text::FromUtf8(shown);
  g_free(all);
  g_free(shown);
  // Where the two first differ, the buffer holds a break; the text goes on after it.
  std::vector<int> positions;
  for (size_t i = 0, j = 0; i < withBreaks.size(); ++i) {
    if (j < text.size() && withBreaks[i] == text[j]) {
      ++j;
      continue;
    }
    positions.push_back(static_cast<int>(j));
  }
  return positions;
}

TEST_F(TranscriptAccessibilityTest, OffsetsOnTheBusAreThoseOfTheTextWithoutTheBreaks) {
  frame_->SelectMainPage(3);
  const std::wstring transcript = Record(6 * WrapPieces::kPieceChars);
  auto* box = static_cast<CRichEditUI*>(frame_->FindControl(L"recordText"));
  ASSERT_NE(box, nullptr);
  auto* view = GTK_TEXT_VIEW(g_object_get_data(G_OBJECT(box->GetWidget()), "dui-view"));
  // The breaks are placed at the view's wraps, once the page is laid out at its width.
  ASSERT_TRUE(PumpMessagesUntil([&] { return WrapPieces::Of(view).BreakCount() >= 3; }, 10000))
      << WrapPieces::Of(view).BreakCount();
  const std::vector<int> breaks = BreakPositions(view);
  ASSERT_EQ(static_cast<int>(breaks.size()), WrapPieces::Of(view).BreakCount());

  // Ranges across each break and beyond the last, a character and a word after each break.
  std::vector<std::string> steps;
  std::vector<std::pair<int, int>> ranges = {{0, 40}};
  for (int at : breaks) ranges.push_back({at - 12, at + 12});
  const int length = static_cast<int>(transcript.size());
  ranges.push_back({length - 30, length});
  for (auto [a, b] : ranges) steps.push_back("text:" + std::to_string(a) + ":" + std::to_string(b));
  for (int at : breaks) {
    steps.push_back("char:" + std::to_string(at));
    steps.push_back("word:" + std::to_string(at + 1));
  }
  // The last break's word marked, as playback marks the word it plays.
  const int marked = breaks.back(), markedEnd = static_cast<int>(transcript.find(L' ', marked));
  box->SetSel(marked, markedEnd);
  const Json::Value told = AskBus("recordText", steps);

  EXPECT_EQ(told["count"].asInt(), length);
  for (auto [a, b] : ranges)
    EXPECT_EQ(told["text:" + std::to_string(a) + ":" + std::to_string(b)].asString(),
              U8(transcript.substr(a, b - a)))
        << a << ".." << b;
  for (int at : breaks) {
    SCOPED_TRACE(at);
    EXPECT_EQ(told["char:" + std::to_string(at)].asString(), U8(transcript.substr(at, 1)));
    const Json::Value& word = told["word:" + std::to_string(at + 1)];
    ASSERT_EQ(word.size(), 3u);
    const int start = word[1].asInt(), end = word[2].asInt();
    EXPECT_LE(start, at + 1);
    EXPECT_GT(end, at + 1);
    EXPECT_EQ(word[0].asString(), U8(transcript.substr(start, end - start)));
  }
  EXPECT_EQ(told["caret"].asInt(), markedEnd);
  ASSERT_EQ(told["selection"].size(), 2u);
  EXPECT_EQ(told["selection"][0].asInt(), marked);
  EXPECT_EQ(told["selection"][1].asInt(), markedEnd);

  // A selection made over the bus across two breaks marks those characters of the text, and the
  // caret put after a break is where the bus put it.
  const int from = breaks[0] - 5, to = breaks[2] + 5;
  const std::string select = "select:" + std::to_string(from) + ":" + std::to_string(to);
  EXPECT_TRUE(AskBus("recordText", {select})[select].asBool());
  int start = -1, end = -1;
  box->GetSel(start, end);
  EXPECT_EQ(start, from);
  EXPECT_EQ(end, to);
  const std::string caret = "caret:" + std::to_string(breaks[1] + 3);
  EXPECT_TRUE(AskBus("recordText", {caret})[caret].asBool());
  box->GetSel(start, end);
  EXPECT_EQ(start, breaks[1] + 3);
  EXPECT_EQ(end, breaks[1] + 3);
}

}  // namespace
