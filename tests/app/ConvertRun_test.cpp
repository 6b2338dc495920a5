// The conversion run against the stand-in back end: what the worker reports, in which order,
// for batches that succeed, fail, stop or meet a file the check refuses.
#include "app/ConvertRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/Config.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/MediaConverter.h"
#include "online/SavedAccount.h"
#include "online/ServiceConfig.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SpeechHostReplies.h"
#include "support/gtest/BackendSuite.h"

namespace {

using testsupport::kSpeechPrintPath;
using testsupport::kSpeechUploadPath;
constexpr const char* kUpload = kSpeechUploadPath;
constexpr const char* kPrint = kSpeechPrintPath;

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

std::string UploadOk(const std::string& md5) { return testsupport::SpeechUploadReply(0, md5); }
// `complete` marks the text as final; false gives a partial text and the engine polls again. The
// "data:" put in front here is gone by the time the text reaches the host: `Printed(false,
// "alpha")` is recorded as `[alpha]`.
std::string Printed(bool complete, const std::string& text) {
  return testsupport::SpeechPrintReply(complete, "data:" + text);
}

// Records what the run hands to the window, in order, from any thread.
class RecordingHost : public IConvertRunHost {
 public:
  explicit RecordingHost(std::string outputFolder) : m_outputFolder(std::move(outputFolder)) {}

  // Both message numbers go into the event, so a test can compare a whole run as one list. A
  // message of another kind is still recorded by its number and so breaks an exact comparison
  // instead of passing unseen. Progress does not come this way; the fixture's window records it.
  void Post(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_CONVERT_STARTED)
      Add("STARTED " + std::to_string(w) + " " + std::to_string(l));
    else if (msg == WM_SCAN_ANIMATION)
      Add("SCAN " + std::to_string(w) + " " + std::to_string(l));
    else if (msg == WM_CONVERT_FINISHED)
      Add("FINISHED " + std::to_string(w) + " " + std::to_string(l));
    else
      Add("POST " + std::to_string(msg));
  }
  void FileConverted(const std::wstring& textOut, const std::wstring& mediaPath, int count,
                     int index, int mode) override {
    // Cuts the scratch folder off, since its path is of no use in an expected text. For a path
    // without a slash, `find_last_of` gives npos, which wraps to 0 when 1 is added, so the whole
    // name is kept.
    const std::string name = text::ToUtf8(mediaPath.substr(mediaPath.find_last_of(L'/') + 1));
    Add("CONVERTED " + std::to_string(mode) + " " + std::to_string(index) + "/" +
        std::to_string(count) + " " + name + " [" + text::ToUtf8(textOut) + "]");
  }
  void ShowBox(const std::wstring& key, const std::wstring* argument, unsigned flags) override {
    // `Add` takes `m_lock` itself, so it has to run before the guard below; the mutex is not
    // recursive and calling it under the guard would deadlock.
    Add("BOX " + text::ToUtf8(key) + " " + std::to_string(flags));
    std::lock_guard<std::mutex> hold(m_lock);
    m_boxArguments.push_back(argument ? *argument : L"<none>");
  }
  std::wstring MakeOutputFolder() override {
    // Creates the folder on disk, not just its name, because tests check afterwards whether the
    // run kept or removed it.
    std::filesystem::create_directories(m_outputFolder);
    Add("FOLDER");
    return W(m_outputFolder);
  }
  void SetBatchFolder(const std::wstring& folder) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_batchFolder = folder;
  }
  // Keeps the path alone, enough to tell which files got subtitles; the entries are dropped. Like
  // `SetBatchFolder` it adds no event, so its place in the order is not tested.
  void StoreSubtitles(const std::wstring& mediaPath, std::vector<SrtEntry> entries) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_subtitles.push_back(mediaPath);
  }

  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(event);
  }
  // Returns a copy made under the lock, so the caller can walk it while another thread still adds
  // events.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  // The events without the progress lines.
  std::vector<std::string> RunEvents() {
    std::vector<std::string> out;
    // `rfind` with position 0 can match only at the start of the string, so this tests for a
    // prefix.
    for (auto& e : Events())
      if (e.rfind("PROGRESS", 0) != 0) out.push_back(e);
    return out;
  }

  // Guards the lists and the batch folder, which the worker and the test thread both reach through
  // the methods. Tests read the fields directly only when no worker is running, after
  // `RunOnWorker` has joined it.
  std::mutex m_lock;
  std::vector<std::string> m_events;
  std::vector<std::wstring> m_boxArguments;
  std::vector<std::wstring> m_subtitles;
  std::wstring m_batchFolder;
  std::string m_outputFolder;
};

// Wires a real engine and converter to a local server with scripted replies and to a fake prober.
// The run works on its own thread and reports to `host_` directly, while the engine's progress
// goes through `window_` and is recorded on the test thread, so both paths end in one event list.
class ConvertRunTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = W(TEST_BINARY_DIR "/app");
    g_tempFolder = W(work_.path());
    // Has to follow `PointProgramAtServer`: service settings cached by an earlier test would
    // otherwise still be used.
    ResetServiceConfigCache();
    g_accountName = L"13800138000";
    g_config.AudioLang = 5;

    engine_ = std::make_unique<CAudioEngine>(L"");
    engine_->SetRequestContext(testsupport::TestSpeechContext());
    // Replaces the engine's waits, whatever length it asks for, with `sleepMs_`. The hook then
    // runs on the waiting thread, which lets a test act at an exact point between two polls. Both
    // members are read at each wait, so a test may set them after `SetUp`.
    engine_->SetSleepFunction([this](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs_));
      if (onSleep_) onSleep_();
    });
    // Called while the test thread pumps messages. It reads the partial text at that moment, so an
    // event shows the text as it stood when the message was handled.
    window_ = CreateMessageTarget([this](UINT msg, WPARAM w, LPARAM l, bool&) -> LRESULT {
      if (msg == WM_CONVERT_PROGRESS)
        host_.Add("PROGRESS " + std::to_string(w) + " " + std::to_string(l) + " [" +
                  text::ToUtf8(engine_->GetPartialText()) + "]");
      return 0;
    });
    engine_->SetNotifyWindow(window_);

    // A prober that describes every file with the duration of probe.json.
    const std::string prober = data_.file("fake-ffprobe.sh");
    WriteFileBytes(prober, "#!/bin/sh\ncat '" + data_.file("probe.json") + "'\n");
    // A newly written file has no execute permission, and without it the script could not be
    // started as a tool.
    std::filesystem::permissions(prober, std::filesystem::perms::owner_all);
    SetProbedDuration("3.0");
    converter_.SetToolPaths(W(prober), L"");
    converter_.SetWorkFolder(W(work_.path()));
  }

  void TearDown() override {
    // The window goes before the engine because its callback reads `engine_`. `TearDown` also runs
    // when an assertion ended `SetUp` early, hence the null check.
    if (window_) DestroyMessageTarget(window_);
    engine_.reset();
    g_accountName = L"";
    ResetServiceConfigCache();
  }

  // Takes effect at the next probe, as the script prints the file afresh each time. The value is
  // text so that a test can also give something that is no number, such as "junk".
  void SetProbedDuration(const std::string& seconds) {
    WriteFileBytes(
        data_.file("probe.json"),
        R"({"streams":[{"codec_name":"pcm_s16le","duration":")" + seconds + R"(","channels":1}]})");
  }

  // The content is no real audio. That is enough while the fake prober answers for it; only the
  // name and the size matter.
  std::wstring MediaFile(const std::string& name, size_t bytes = 64) {
    WriteFileBytes(data_.file(name), std::string(bytes, 'a'));
    return W(data_.file(name));
  }

  void Script(const char* path, const std::vector<std::string>& replies) {
    // A failed assertion in a helper leaves only the helper: the test is marked failed but goes
    // on.
    ASSERT_TRUE(testsupport::ScriptReplies(*server_, path, replies));
  }

  // Runs the run on a worker while this (the UI) thread handles the engine's messages. A run
  // that outlasts the bound fails the test and is stopped, with the messages still handled: the
  // worker may be waiting for this thread to take one.
  void RunOnWorker(int mode, const std::vector<std::wstring>& files) {
    // Done before the thread starts, so that a stop left by an earlier run is gone and one
    // requested during this run cannot be wiped out.
    CConvertRun::ClearStop(*engine_, converter_, cancel_);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      CConvertRun run(*engine_, converter_, host_, cancel_);
      run.Run(mode, files);
      done = true;
    });
    if (!PumpMessagesUntil([&] { return done.load(); }, 300000)) {
      ADD_FAILURE() << "the run did not end";
      CConvertRun::RequestStop(*engine_, converter_, cancel_);
      PumpMessagesUntil([&] { return done.load(); }, -1);
    }
    // Reached only after the message pumping; joining earlier could block for good, with the
    // worker waiting for this thread to handle a message.
    worker.join();
  }

  // Must stay declared before `host_`, whose initializer calls `data_.file`: members are
  // initialised in the order of declaration.
  ScratchFolder data_;
  ScratchFolder work_;
  RecordingHost host_{data_.file("out/batch")};
  std::unique_ptr<CAudioEngine> engine_;
  CMediaConverter converter_;
  std::atomic<bool> cancel_{false};
  HWND window_ = nullptr;
  int sleepMs_ = 1;
  std::function<void()> onSleep_;
};

TEST_F(ConvertRunTest, WholeSecondsRoundUp) {
  // The result is rounded up and held between 0 and 7200: 0.2 gives 1, -1.0 gives 0, and 1e12, too
  // large for a 32-bit int, gives 7200.
  const struct {
    double duration;
    int seconds;
  } cases[] = {{0.0, 0},       {-1.0, 0},      {0.2, 1},    {1.0, 1},
               {7199.0, 7199}, {7199.5, 7200}, {1e12, 7200}};
  for (const auto& c : cases)
    EXPECT_EQ(CConvertRun::WholeSeconds(c.duration), c.seconds) << c.duration;
}

TEST_F(ConvertRunTest, CheckTakesDurationsBelowTwoHoursAndRefusesTheRest) {
  const std::wstring file = MediaFile("talk.wav");
  const struct {
    // 7199.5 is refused although it is below 7200, which fits the rounding: as whole seconds it is
    // 7200, no longer under two hours. A refused file leaves `seconds` at 0.
    const char* probed;
    int result;
    int seconds;
    const char* box;
  } cases[] = {
      {"0.2", 1, 1, nullptr},           {"7199.0", 1, 7199, nullptr},
      {"7199.5", 0, 0, "DurationMax"},  {"0", 0, 0, "GetDurationErr"},
      {"junk", 0, 0, "GetDurationErr"},
  };
  CConvertRun run(*engine_, converter_, host_, cancel_);
  for (const auto& c : cases) {
    SetProbedDuration(c.probed);
    host_.m_events.clear();
    std::wstring out;
    int seconds = 0;
    EXPECT_EQ(run.CheckFile(file, out, seconds), c.result) << c.probed;
    EXPECT_EQ(seconds, c.seconds) << c.probed;
    if (c.box) {
      EXPECT_EQ(host_.Events(), (std::vector<std::string>{std::string("BOX ") + c.box + " 64"}))
          << c.probed;
    } else {
      EXPECT_EQ(out, file);
      EXPECT_TRUE(host_.Events().empty());
    }
  }
  // A file the prober cannot describe at all.
  converter_.SetToolPaths(L"/bin/false", L"");
  std::wstring out;
  int seconds = 0;
  EXPECT_EQ(run.CheckFile(file, out, seconds), 0);
  EXPECT_EQ(host_.Events().back(), "BOX GetDurationErr 64");
}

TEST_F(ConvertRunTest, SizeLimitPassesAtTheMaximumAndFailsOneByteOver) {
  WriteFileBytes(data_.file("cd.dat"), "[Option]\nMaxSizeOfAudio=1\n");
  // The limit of 1 MB counts as 1 << 20 = 1048576 bytes; this file has exactly that many and the
  // next one 1048577.
  const std::wstring exact = MediaFile("exact.mp3", 1 << 20);
  const std::wstring over = MediaFile("over.mp3", (1 << 20) + 1);
  CConvertRun run(*engine_, converter_, host_, cancel_);
  std::wstring out;
  int seconds = 0;
  EXPECT_EQ(run.CheckFile(exact, out, seconds), 1);
  EXPECT_EQ(seconds, 3);
  EXPECT_TRUE(host_.Events().empty());

  EXPECT_EQ(run.CheckFile(over, out, seconds), 0);
  EXPECT_EQ(host_.Events(), (std::vector<std::string>{"BOX AudioSizeIsOver 64"}));
  ASSERT_EQ(host_.m_boxArguments.size(), 1u);
  // The notice names the file and the limit in megabytes.
  EXPECT_NE(host_.m_boxArguments[0].find(L"over.mp3"), std::wstring::npos);
  EXPECT_NE(host_.m_boxArguments[0].find(L"1MB"), std::wstring::npos);
}

TEST_F(ConvertRunTest, BatchWithATooLargeSecondFileStopsThere) {
  WriteFileBytes(data_.file("cd.dat"), "[Option]\nMaxSizeOfAudio=1\n");
  const std::vector<std::wstring> files = {
      MediaFile("one.mp3"), MediaFile("two.mp3", (1 << 20) + 1), MediaFile("three.mp3")};
  Script(kUpload, {UploadOk("m1")});
  Script(kPrint, {Printed(true, "first text")});
  RunOnWorker(1, files);
  // STARTED counts files from 0 and CONVERTED from 1, so the second file is "STARTED 1 1" but
  // would be "2/3". The last number of FINISHED is 1 here because a file was converted before the
  // run ended, and 0 in the runs without any success.
  EXPECT_EQ(host_.RunEvents(),
            (std::vector<std::string>{
                "FOLDER", "STARTED 1 0", "SCAN 1 10", "CONVERTED 1 1/3 one.mp3 [first text]",
                "STARTED 1 1", "SCAN 1 10", "BOX AudioSizeIsOver 64",
                // not the no-success end: the page is restored, the folder kept
                "FINISHED 1 1"}));
  EXPECT_EQ(server_->Requests(kUpload).size(), 1u);  // the third file is never tried
  EXPECT_EQ(host_.m_subtitles, (std::vector<std::wstring>{files[0]}));
  EXPECT_TRUE(std::filesystem::is_directory(data_.file("out/batch")));
  EXPECT_EQ(host_.m_batchFolder, W(data_.file("out/batch")));
}

TEST_F(ConvertRunTest, BatchWhereEveryRecognitionFailsShowsOneErrorAndRemovesTheFolder) {
  const std::vector<std::wstring> files = {MediaFile("a.wav"), MediaFile("b.wav"),
                                           MediaFile("c.wav")};
  Script(kUpload, {R"({"result":0,"msg":"quota used up"})", R"({"result":0,"msg":"again"})",
                   R"({"result":0,"msg":"and again"})"});
  RunOnWorker(1, files);
  // Unlike a file the check refuses, a failed recognition does not end the batch: the remaining
  // files are still tried. Only the first failure shows a box, so its reason is the one kept.
  EXPECT_EQ(host_.RunEvents(),
            (std::vector<std::string>{"FOLDER", "STARTED 1 0", "SCAN 1 10", "BOX ConvertError 16",
                                      "STARTED 1 1", "SCAN 1 10", "STARTED 1 2", "SCAN 1 10",
                                      "FINISHED 1 0"}));
  ASSERT_EQ(host_.m_boxArguments.size(), 1u);
  EXPECT_EQ(host_.m_boxArguments[0], L"quota used up");
  EXPECT_FALSE(std::filesystem::exists(data_.file("out/batch")));
}

TEST_F(ConvertRunTest, BatchEndsWithItsLastFileAndSendsEachFilesTextInOrder) {
  const std::vector<std::wstring> files = {MediaFile("a.wav"), MediaFile("b.wav")};
  Script(kUpload, {UploadOk("m1"), UploadOk("m2")});
  Script(kPrint, {Printed(false, "alpha"), Printed(true, "alpha beta"), Printed(true, "gamma")});
  RunOnWorker(1, files);
  // A batch that gets through its last file with success sends no FINISHED; the last CONVERTED,
  // "2/2", is the end.
  EXPECT_EQ(host_.Events(),
            (std::vector<std::string>{
                "FOLDER", "STARTED 1 0", "SCAN 1 10", "PROGRESS 10 0 [alpha]",
                "PROGRESS 10 1 [alpha beta]", "CONVERTED 1 1/2 a.wav [alpha beta]", "STARTED 1 1",
                "SCAN 1 10", "PROGRESS 10 1 [gamma]", "CONVERTED 1 2/2 b.wav [gamma]"}));
  // The language of the settings travels with the upload.
  const Json::Value uploads = server_->Requests(kUpload);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_NE(uploads[0].toStyledString().find(g_config.GetLanguageCode()), std::string::npos);
}

TEST_F(ConvertRunTest, SilentVideoIsSkippedWithoutAMessage) {
  const std::string video = data_.file("silent.mp4");
  // One second of black picture with no audio stream, so there is nothing to extract and upload.
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i",
                                       "color=c=black:s=64x64:d=1", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", video}));
  converter_.SetToolPaths(L"", L"");  // the real tools
  RunOnWorker(2, {W(video)});
  EXPECT_EQ(host_.RunEvents(),
            (std::vector<std::string>{"STARTED 2 0", "SCAN 1 11", "FINISHED 2 0"}));
  EXPECT_EQ(server_->Requests(kUpload).size(), 0u);
}

// A pipe put in a listed file's place is refused when the run reaches it, before any tool
// reads it (a video would block the extraction), with the bad-file message.
TEST_F(ConvertRunTest, APipeInTheListIsRefusedWithoutBlocking) {
  const std::string pipe = data_.file("clip.mp4");
  // Nothing ever writes to this pipe, so a tool that opened it for reading would block.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  converter_.SetToolPaths(L"", L"");  // the real tools
  const auto start = std::chrono::steady_clock::now();
  RunOnWorker(2, {W(pipe)});
  // A third of the minute a probe reading it would wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(host_.RunEvents(), (std::vector<std::string>{"STARTED 2 0", "SCAN 1 11",
                                                         "BOX GetDurationErr 64", "FINISHED 2 0"}));

  // The same for a recording or an audio file checked before its upload.
  std::wstring path;
  int seconds = 0;
  CConvertRun run(*engine_, converter_, host_, cancel_);
  EXPECT_EQ(run.CheckFile(W(pipe), path, seconds), 0);
  EXPECT_EQ(server_->Requests(kUpload).size(), 0u);
}

TEST_F(ConvertRunTest, StopDuringTheSecondFileEndsTheRun) {
  const std::vector<std::wstring> files = {MediaFile("a.wav"), MediaFile("b.wav"),
                                           MediaFile("c.wav")};
  // Only what the run may consume: the stop comes at the second file's first wait.
  Script(kUpload, {UploadOk("m1"), UploadOk("m2")});
  Script(kPrint, {Printed(true, "first"), Printed(false, "sec")});
  onSleep_ = [this] {
    // The stop button while the second file is polled.
    if (engine_->GetMediaPath().find(L"b.wav") != std::wstring::npos)
      CConvertRun::RequestStop(*engine_, converter_, cancel_);
  };
  RunOnWorker(1, files);
  EXPECT_EQ(host_.RunEvents(),
            (std::vector<std::string>{"FOLDER", "STARTED 1 0", "SCAN 1 10",
                                      "CONVERTED 1 1/3 a.wav [first]", "STARTED 1 1", "SCAN 1 10",
                                      // stopped on purpose: no failure box
                                      "FINISHED 1 1"}));
  EXPECT_EQ(server_->Requests(kUpload).size(), 2u);
  // The flag stays set after the run, which is why `RunOnWorker` clears it before each start.
  EXPECT_TRUE(cancel_.load());
}

TEST_F(ConvertRunTest, HostThatDiesWhileTheTextIsAwaitedGivesTheNetworkReason) {
  testsupport::BackendServer dying;
  ASSERT_TRUE(dying.running()) << dying.error();
  // Overwrites the service settings that `SetUp` wrote for the fixture's own server; the cache
  // reset below makes the program read them again.
  ASSERT_TRUE(dying.WriteServiceIni(data_.path()));
  ResetServiceConfigCache();
  ASSERT_TRUE(dying.PushReply(kUpload, UploadOk("m1")));
  // The host goes away at the first wait for the text; every later poll fails to connect.
  onSleep_ = [&] { dying.Stop(); };
  RunOnWorker(1, {MediaFile("a.wav")});
  // With a single file in the list there is no FOLDER event, unlike in the batches of two or
  // three.
  EXPECT_EQ(host_.RunEvents(), (std::vector<std::string>{"STARTED 1 0", "SCAN 1 10",
                                                         "BOX ConvertError 16", "FINISHED 1 0"}));
  ASSERT_EQ(host_.m_boxArguments.size(), 1u);
  EXPECT_EQ(host_.m_boxArguments[0], GetLangText(L"NetworkError"));
  // The comparison above would also hold if the language text were missing and both sides were
  // empty.
  EXPECT_FALSE(host_.m_boxArguments[0].empty());
}

TEST_F(ConvertRunTest, RecordingRunReportsOneResultAndNoListMessages) {
  const std::wstring recording = MediaFile("record.wav");
  Script(kUpload, {UploadOk("r1")});
  Script(kPrint, {Printed(true, "spoken words")});
  RunOnWorker(3, {recording});
  // Mode 3 sends no STARTED, SCAN or FINISHED and stores no subtitles. Its progress carries 13
  // where mode 1 has 10.
  EXPECT_EQ(host_.Events(),
            (std::vector<std::string>{"PROGRESS 13 1 [spoken words]",
                                      "CONVERTED 3 1/1 record.wav [spoken words]"}));
  EXPECT_TRUE(host_.m_subtitles.empty());
}

TEST_F(ConvertRunTest, EmptyListEndsAtOnce) {
  RunOnWorker(1, {});
  EXPECT_EQ(host_.RunEvents(), (std::vector<std::string>{"FINISHED 1 0"}));
}

// The real host recognising real speech: the text grows in order before the final text.
TEST_F(ConvertRunTest, TextGrowsWhileTheHostRecognises) {
  const std::string speech = testsupport::MakeSpeechWav(
      data_.path(),
      "the quick brown fox jumps over the lazy dog and then the small cat runs away into the "
      "green garden behind the old house where nobody lives any more");
  ASSERT_FALSE(speech.empty());
  converter_.SetToolPaths(L"", L"");
  // No replies are scripted here, so the recogniser needs real time; longer waits between polls
  // leave room for partial texts.
  sleepMs_ = 20;
  RunOnWorker(1, {W(speech)});
  std::vector<std::string> progress;
  for (auto& e : host_.Events())
    if (e.rfind("PROGRESS", 0) == 0) progress.push_back(e);
  ASSERT_FALSE(progress.empty()) << server_->ConsoleOutput();
  // The second number is 1 for the final text alone; the loop below checks that the earlier ones
  // all carry 0.
  EXPECT_EQ(progress.back().rfind("PROGRESS 10 1 [", 0), 0u);
  for (size_t i = 0; i + 1 < progress.size(); ++i)
    EXPECT_EQ(progress[i].rfind("PROGRESS 10 0 [", 0), 0u);
  // Each partial text is at least as long as the one before (the text grows).
  size_t last = 0;
  for (const auto& p : progress) {
    const size_t len = p.size();
    // The text in front of the bracket has the same length in each line, so line lengths compare
    // like text lengths. After a line of 60 bytes the next may have 44 but not 43.
    EXPECT_GE(len + 16, last) << p;  // revisions may trim a word, never restart from nothing
    last = len;
  }
  EXPECT_GE(progress.size(), 2u);  // at least one partial text before the final one
  const auto events = host_.RunEvents();
  // STARTED, SCAN and CONVERTED: one file means no folder, and success means no FINISHED.
  ASSERT_EQ(events.size(), 3u);
  // The result carries the final text (espeak's voice is recognised loosely: no exact words).
  const std::string finalText = progress.back().substr(progress.back().find('['));
  EXPECT_GT(finalText.size(), 10u);
  EXPECT_EQ(events[2], "CONVERTED 1 1/1 speech.wav " + finalText);
}

}  // namespace
