// The one-file conversion operation and its duration texts, on a main window object without a
// screen, against the stand-in back end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/LangData.h"
#include "online/SavedAccount.h"
#include "online/ServiceConfig.h"
#include "online/Update.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/BuiltSkin.h"
#include "support/CloseNextBox.h"
#include "support/Fixtures.h"
#include "support/LoopWaits.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/VendorKeys.h"
#include "support/WindowQuit.h"
#include "support/gtest/BackendSuite.h"

namespace {

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

class DurationTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_programFolder = W(TEST_BINARY_DIR "/app");
    g_appDataFolder = data_.wpath();
  }
  void TearDown() override { g_config.SplitAudio = 0; }
  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_;
};

TEST_F(DurationTextTest, SecondsInWords) {
  const std::wstring second = GetLangText(L"Second"), minute = GetLangText(L"Minute"),
                     hour = GetLangText(L"Hour");
  ASSERT_FALSE(second.empty());
  struct Case {
    int seconds;
    std::wstring text;
  } cases[] = {
      {0, L"0" + second},    {18, L"18" + second},   {59, L"59" + second},     {60, L"1" + minute},
      {90, L"1.5" + minute}, {125, L"2.1" + minute}, {3599, L"60.0" + minute}, {3600, L"1" + hour},
      {5400, L"1.5" + hour}, {7200, L"2" + hour},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::FormatSeconds(c.seconds), c.text) << c.seconds;
}

TEST_F(DurationTextTest, DurationLabelAddsTheEstimatePastAMinute) {
  const std::wstring dur = GetLangText(L"AudioDur"), about = GetLangText(L"AboutDur");
  ASSERT_FALSE(dur.empty());
  ASSERT_FALSE(about.empty());
  std::ofstream(data_.file("cd.dat")) << "[Duration]\nNormal=18\nSplit=6\n";
  struct Case {
    int seconds;
    int split;
    std::wstring text;
  } cases[] = {
      {0, 0, dur + L"00:00:00   "},
      {60, 0, dur + L"00:01:00   "},
      {61, 0, dur + L"00:01:01   " + about + CMainFrame::FormatSeconds(18)},
      {61, 1, dur + L"00:01:01   " + about + CMainFrame::FormatSeconds(6)},
      {3725, 0, dur + L"01:02:05   " + about + CMainFrame::FormatSeconds(1118)},
      {90, 1, dur + L"00:01:30   " + about + CMainFrame::FormatSeconds(9)},
  };
  for (const Case& c : cases) {
    g_config.SplitAudio = c.split;
    EXPECT_EQ(CMainFrame::FormatDurationText(c.seconds), c.text) << c.seconds;
  }
}

class OneFileConversionTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = W(TEST_BINARY_DIR "/app");
    ResetServiceConfigCache();
    UseBackendServiceKeys();
    g_accountName = L"";
    frame_ = std::make_unique<CMainFrame>();
    frame_->Converter().SetWorkFolder(work_.wpath());
    frame_->Converter().SetLongAudioPollInterval(100);
    frame_->Converter().SetSplitterPath(W(TEST_BINARY_DIR "/app/tools/vad"));
    speech_ = testsupport::MakeSpeechWav(
        media_.path(), "hello world. this is a test of the speech recognition system.");
    ASSERT_FALSE(speech_.empty());
  }
  void TearDown() override {
    frame_.reset();
    EXPECT_TRUE(TakePostedQuit());  // the window posts it as it goes
    g_config.SplitAudio = 0;
    g_update.onlineConvert = 1;
    ResetServiceConfigCache();
  }
  size_t Count(const std::string& path) { return server_->Requests(path).size(); }

  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_, work_, media_;
  std::unique_ptr<CMainFrame> frame_;
  std::string speech_;
};
TEST_F(OneFileConversionTest, SixtySecondsIsShortAudioAndSixtyAndAHalfIsNot) {
  AudioInfo info;
  info.duration = 60.0;
  EXPECT_FALSE(frame_->RecognizeAudio(W(speech_), 1737, info).empty());
  EXPECT_EQ(Count("/server_api"), 1u);
  EXPECT_EQ(Count("/rpc/2.0/aasr/v1/create"), 0u);

  ASSERT_TRUE(server_->ClearRequests());
  info.duration = 60.5;
  EXPECT_FALSE(frame_->RecognizeAudio(W(speech_), 1737, info).empty());
  EXPECT_EQ(Count("/server_api"), 0u);
  EXPECT_EQ(Count("/rpc/2.0/aasr/v1/create"), 1u);
}

TEST_F(OneFileConversionTest, ASplitIntoOnePartTakesTheLongRoad) {
  const std::string splitter = media_.file("one-part.sh");
  std::ofstream(splitter) << "#!/bin/sh\ncp \"$1\" \"$3/0001.pcm\"\n";
  ASSERT_EQ(::chmod(splitter.c_str(), 0755), 0);
  frame_->Converter().SetSplitterPath(W(splitter));
  g_config.SplitAudio = 1;
  AudioInfo info;
  info.duration = 75.0;
  EXPECT_FALSE(frame_->RecognizeAudio(W(speech_), 1537, info).empty());
  EXPECT_EQ(Count("/server_api"), 0u);
  EXPECT_EQ(Count("/rpc/2.0/aasr/v1/create"), 1u);
}

TEST_F(OneFileConversionTest, SplitPartsAreRecognisedInTurnAndJoined) {
  // A 52-second tone, two seconds of silence, then speech: two parts, as no part may pass 55 s.
  const std::string joined = media_.file("two.wav");
  const std::string tone = testsupport::MakeToneWav(media_.path(), 52.0);
  const std::string silence = testsupport::MakeToneWav(media_.path(), 2.0, 0, "silence.wav");
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", tone, "-i", silence, "-i",
                                       speech_, "-filter_complex", "[0][1][2]concat=n=3:v=0:a=1",
                                       "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", joined}));
  g_config.SplitAudio = 1;
  AudioInfo info;
  info.duration = 61.0;
  const std::wstring text = frame_->RecognizeAudio(W(joined), 1737, info);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(Count("/server_api"), 2u);
  EXPECT_EQ(Count("/rpc/2.0/aasr/v1/create"), 0u);

  // A cancel skips the remaining parts.
  ASSERT_TRUE(server_->ClearRequests());
  frame_->CancelFlag() = true;
  EXPECT_EQ(frame_->RecognizeAudio(W(joined), 1737, info), L"");
  EXPECT_EQ(Count("/server_api"), 0u);
  frame_->CancelFlag() = false;
}

TEST_F(OneFileConversionTest, ConvertOneFileByEitherRoad) {
  std::wstring text;
  int seconds = -1;
  g_update.onlineConvert = 0;  // the vendor road
  EXPECT_EQ(frame_->ConvertOneFile(W(speech_), 1737, text, seconds), 1);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(seconds, int(testsupport::MediaDuration(speech_)));
  EXPECT_EQ(Count("/server_api"), 1u);

  g_update.onlineConvert = 1;  // the speech-API service
  EXPECT_EQ(frame_->ConvertOneFile(W(speech_), 1737, text, seconds), 1);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(Count("/api/speech/upload"), 1u);
}

TEST_F(OneFileConversionTest, ARoadsFailureShowsItsErrorOnce) {
  CPaintManagerUI::InitToolkit();
  ASSERT_TRUE(LoadBuiltSkin());
  const std::string tone = testsupport::MakeToneWav(media_.path(), 1.0);
  std::wstring text;
  int seconds = 0;
  struct Case {
    int online;
    std::string path;  // a scripted reply's path, or empty
    std::string reply;
    std::string keyName;   // a service key made wrong, or empty
    std::wstring boxText;  // empty: no box
  } cases[] = {
      // The speech service's refusal, unchanged.
      {1, "/api/speech/upload", R"({"status":"fail","data":{"code":7,"message":"额度已用完"}})", "",
       L"额度已用完"},
      // A failed status shows nothing.
      {1, "/api/speech/getStatus", R"({"status":"success","data":{"status":"failed"}})", "", L""},
      // The vendor's error key, shown as its language text.
      {0, "", "", "", GetLangMessage(L"ErrBaidu3301")},
      // A vendor message that is no key is shown as it stands.
      {0, "", "", "ASK", L"authentication failed"},
  };
  for (const Case& c : cases) {
    UseBackendServiceKeys();
    if (c.keyName == "ASK") g_speechSecretKey = std::string("wrong");
    if (!c.path.empty()) ASSERT_TRUE(server_->PushReply(c.path, c.reply));
    g_update.onlineConvert = c.online;
    testsupport::CloseNextBox closer;
    EXPECT_EQ(frame_->ConvertOneFile(W(tone), 1537, text, seconds), 0) << c.reply;
    if (c.boxText.empty())
      ASSERT_TRUE(testsupport::PumpQueued());  // a box it posted would have come by now
    else
      PumpMessagesUntil([&] { return closer.shown(); }, testsupport::kStateWaitMs);
    EXPECT_EQ(closer.shown(), !c.boxText.empty()) << c.reply;
    EXPECT_EQ(closer.text(), c.boxText) << c.reply;
    EXPECT_EQ(frame_->Converter().GetLastErrorText(), L"");  // taken when shown
  }
}

TEST_F(OneFileConversionTest, OversizeAndCancelledFilesGiveNoText) {
  const std::string big = media_.file("big.wav");
  std::ofstream(big).close();
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(GetMaxAudioSize() + 1)), 0);
  std::wstring text = L"old";
  int seconds = -1;
  EXPECT_EQ(frame_->ConvertOneFile(W(big), 1537, text, seconds), -2);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(seconds, 0);

  frame_->CancelFlag() = true;
  EXPECT_EQ(frame_->ConvertOneFile(W(speech_), 1537, text, seconds), 0);
  frame_->CancelFlag() = false;
  EXPECT_EQ(server_->Requests("").size(), 0u);
}

TEST_F(OneFileConversionTest, CancelFromAnotherThreadEndsTheSpeechServicePolling) {
  const std::string tone = testsupport::MakeToneWav(media_.path(), 40.0);
  g_update.onlineConvert = 1;
  std::wstring text = L"old";
  int seconds = 0;
  signed char result = 9;
  std::thread worker([&] { result = frame_->ConvertOneFile(W(tone), 1537, text, seconds); });
  // Cancelled once the task has started, so that the polling is what the cancel ends (its first
  // query comes after a poll interval of 5 s).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Count("/api/speech/speech2text") == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count("/api/speech/speech2text"), 1u);
  // Timed from the cancel.
  const auto started = std::chrono::steady_clock::now();
  frame_->CancelFlag() = true;
  worker.join();
  frame_->CancelFlag() = false;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(seconds, 40);
  // The polling ends within a slice of its wait: a third of the 5 s between queries.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1600));
  EXPECT_LE(Count("/api/speech/getStatus"), 1u);
}

}  // namespace
