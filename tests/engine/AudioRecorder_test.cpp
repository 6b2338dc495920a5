#include "engine/AudioRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "common/PrivateMessages.h"
#include "engine/support/FakeCaptureSource.h"
#include "engine/support/MessageLog.h"
#include "platform/audio_capture.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or 30 s pass; whether it holds.
template <typename Pred>
bool WaitUntil(Pred pred) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return pred();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string ExpectedHeader(uint32_t dataSize) {
  std::string h = "RIFF" + U32(38 + dataSize) + "WAVE" + "fmt " + U32(18);
  h += std::string("\x01\x00\x01\x00", 4) + U32(16000) + U32(32000) +
       std::string("\x02\x00\x10\x00\x00\x00", 6);
  h += "data" + U32(dataSize);
  return h;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    recorder.SetMessageSink(log->Sink(log));
  }

  void UseScript(std::shared_ptr<FakeSourceScript> s) {
    recorder.SetSourceFactory([s] { return std::make_unique<FakeSource>(s); });
  }

  std::vector<UINT> MessageIds() {
    std::vector<UINT> ids;
    for (const auto& m : log->Messages()) ids.push_back(m.msg);
    return ids;
  }

  ScratchFolder folder;
  std::string file = folder.file("record.wav");
  std::wstring wfile = text::FromUtf8(file);
  std::shared_ptr<MessageLog> log = MessageLog::Create();
  CAudioRecorder recorder;
};

TEST_F(RecorderTest, CapturedSoundIsWrittenWithExactSizes) {
  // 2.5 s of sound, and a length that leaves a partly filled last read.
  for (uint32_t bytes : {80000u, 1234u}) {
    auto script = std::make_shared<FakeSourceScript>();
    script->total = bytes;
    UseScript(script);
    const size_t before = log->Messages().size();
    ASSERT_TRUE(recorder.StartRecord(wfile, true));
    ASSERT_TRUE(log->WaitFor(before + 1));
    EXPECT_TRUE(recorder.StopRecord());

    const auto msg = log->Messages().back();
    EXPECT_EQ(msg.msg, WM_RECORD_COMPLETE);
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(msg.wParam), recorder.GetFilePath().c_str());
    EXPECT_EQ(script->format.sampleRate, 16000u);
    EXPECT_EQ(script->format.channels, 1u);
    EXPECT_EQ(script->closed.load(), 1);

    const std::string wav = ReadFileBytes(file);
    ASSERT_EQ(wav.size(), 46u + bytes);
    EXPECT_EQ(wav.substr(0, 46), ExpectedHeader(bytes));
    bool samplesInOrder = true;
    for (size_t i = 0; i < bytes; ++i)
      samplesInOrder = samplesInOrder && wav[46 + i] == PatternByte(i);
    EXPECT_TRUE(samplesInOrder);
  }
}

TEST_F(RecorderTest, ImmediateStopGivesAValidEmptyRecording) {
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 1000000;
  std::promise<void> gate;
  script->openGate = gate.get_future().share();
  UseScript(script);

  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  auto stopped = std::async(std::launch::async, [&] { return recorder.StopRecord(); });
  // The stop request is in before the device opens.
  EXPECT_TRUE(WaitUntil([&] { return recorder.IsStopRequested(); }));
  gate.set_value();
  EXPECT_TRUE(stopped.get());

  ASSERT_TRUE(log->WaitFor(1));
  EXPECT_EQ(MessageIds(), std::vector<UINT>{WM_RECORD_COMPLETE});
  EXPECT_EQ(ReadFileBytes(file), ExpectedHeader(0));
}

TEST_F(RecorderTest, CaptureThatCannotStartFailsWithoutAFile) {
  struct Case {
    const char* what;
    bool openFails;
    bool errorAtFirstRead;
    bool folderMissing;
  } cases[] = {
      {"device refuses to open", true, false, false},
      {"device fails before any sound", false, true, false},
      {"file cannot be created", false, false, true},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeSourceScript>();
    script->openFails = c.openFails;
    script->errorAtEnd = c.errorAtFirstRead;
    UseScript(script);
    const std::string target = c.folderMissing ? folder.file("missing/record.wav") : file;
    CAudioRecorder r;
    r.SetMessageSink(log->Sink(log));
    r.SetSourceFactory([script] { return std::make_unique<FakeSource>(script); });
    const size_t before = log->Messages().size();
    ASSERT_TRUE(r.StartRecord(text::FromUtf8(target), true)) << c.what;
    ASSERT_TRUE(log->WaitFor(before + 1)) << c.what;
    EXPECT_TRUE(r.StopRecord());
    EXPECT_EQ(log->Messages().size(), before + 1) << c.what;
    EXPECT_EQ(log->Messages().back().msg, WM_RECORD_FAILED) << c.what;
    EXPECT_EQ(log->Messages().back().wParam, 0u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
    EXPECT_EQ(script->closed.load(), script->opened.load()) << c.what;  // the device is released
  }
}

TEST_F(RecorderTest, DeviceFailureAfterSoundKeepsWhatWasRecorded) {
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 6400;
  script->errorAtEnd = true;
  UseScript(script);
  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  ASSERT_TRUE(log->WaitFor(1));
  EXPECT_EQ(MessageIds(), std::vector<UINT>{WM_RECORD_COMPLETE});
  EXPECT_EQ(ReadFileBytes(file).substr(0, 46), ExpectedHeader(6400));
}

TEST_F(RecorderTest, ExistingFileIsReplacedOnlyWhenAllowed) {
  { std::ofstream(file) << "older recording"; }
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 320;
  UseScript(script);

  EXPECT_FALSE(recorder.StartRecord(wfile, false));
  EXPECT_EQ(ReadFileBytes(file), "older recording");
  EXPECT_TRUE(recorder.StopRecord());  // nothing started

  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  ASSERT_TRUE(log->WaitFor(1));
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_EQ(ReadFileBytes(file).size(), 46u + 320u);
}

TEST_F(RecorderTest, NoNewStartWhileThePreviousIsStillFinishing) {
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 320;
  std::promise<void> gate;
  script->endGate = gate.get_future().share();
  UseScript(script);

  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  EXPECT_TRUE(recorder.IsRecording());
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }));
  if (!std::filesystem::exists(file)) {
    gate.set_value();  // lets the capture end before the test does
    FAIL() << "the recording's file never appeared";
  }
  // Neither another file nor the same one: the recording being written is not deleted.
  EXPECT_FALSE(recorder.StartRecord(text::FromUtf8(folder.file("other.wav")), true));
  EXPECT_FALSE(recorder.StartRecord(wfile, true));
  EXPECT_TRUE(std::filesystem::exists(file));
  gate.set_value();
  ASSERT_TRUE(log->WaitFor(1));
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_EQ(ReadFileBytes(file).size(), 46u + 320u);

  // Once finished, a new recording replaces the file.
  script->total = 640;
  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  ASSERT_TRUE(log->WaitFor(2));
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_EQ(MessageIds(), (std::vector<UINT>{WM_RECORD_COMPLETE, WM_RECORD_COMPLETE}));
  EXPECT_EQ(ReadFileBytes(file).size(), 46u + 640u);
}

TEST_F(RecorderTest, DestructorEndsAndJoinsARunningCapture) {
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 1u << 30;  // never ends on its own
  script->realTime = true;
  auto slowFactory = [script] { return std::make_unique<FakeSource>(script); };
  {
    CAudioRecorder r;
    r.SetMessageSink(log->Sink(log));
    r.SetSourceFactory(slowFactory);
    ASSERT_TRUE(r.StartRecord(wfile, true));
    EXPECT_TRUE(WaitUntil([&] { return script->delivered.load() > 0; })) << "no sound came";
  }
  // The capture was ended and finished before the recorder went away.
  EXPECT_EQ(MessageIds(), std::vector<UINT>{WM_RECORD_COMPLETE});
  EXPECT_EQ(script->closed.load(), 1);
}

// A capture stuck in its device (here an opening that does not return) holds the recorder's
// end for its bound of about twenty seconds, no longer. The thread is left; it owns what it
// uses, so once free it still finishes the file and reports it.
TEST_F(RecorderTest, DestructorGivesUpOnACaptureStuckInTheDevice) {
  std::promise<void> release;
  auto script = std::make_shared<FakeSourceScript>();
  script->openGate = release.get_future().share();
  const auto start = std::chrono::steady_clock::now();
  {
    CAudioRecorder r;
    r.SetMessageSink(log->Sink(log));
    r.SetSourceFactory([script] { return std::make_unique<FakeSource>(script); });
    ASSERT_TRUE(r.StartRecord(wfile, true));
  }
  // The bound itself is the healthy time; a capture waited for without one would hold the end
  // for good.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 19s);
  EXPECT_LT(took, 60s);
  EXPECT_TRUE(log->Messages().empty());

  release.set_value();
  ASSERT_TRUE(log->WaitFor(1));
  EXPECT_EQ(log->Messages().front().msg, WM_RECORD_COMPLETE);  // its path text went with it
  EXPECT_EQ(ReadFileBytes(file), ExpectedHeader(0));
}

// Needs the sound server's test tone as the default input (scripts/test-env.sh).
// Counts what the real source delivers, so the test can stop after one second of sound has
// been captured however slowly a loaded machine hands it over.
class CountingSource : public IAudioCaptureSource {
 public:
  CountingSource(std::unique_ptr<IAudioCaptureSource> inner, std::atomic<long>& bytes,
                 std::atomic<int64_t>& openedAtMs)
      : inner_(std::move(inner)), bytes_(bytes), openedAtMs_(openedAtMs) {}
  // The time before the device opens: no sound can be captured before it.
  bool Open(const CaptureFormat& format, std::string& error) override {
    openedAtMs_ = NowMs();
    return inner_->Open(format, error);
  }
  long Read(void* buffer, size_t bytes) override {
    const long got = inner_->Read(buffer, bytes);
    if (got > 0) bytes_ += got;
    return got;
  }
  void Close() override { inner_->Close(); }
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::unique_ptr<IAudioCaptureSource> inner_;
  std::atomic<long>& bytes_;
  std::atomic<int64_t>& openedAtMs_;
};

TEST_F(RecorderTest, RealCaptureOfOneSecond) {
  std::atomic<long> captured{0};
  std::atomic<int64_t> openedAtMs{0};
  recorder.SetSourceFactory([&] {
    return std::make_unique<CountingSource>(CreateDefaultCaptureSource(), captured, openedAtMs);
  });
  ASSERT_TRUE(recorder.StartRecord(wfile, true));
  EXPECT_TRUE(WaitUntil([&] { return captured >= 32000; })) << captured.load() << " bytes";
  ASSERT_TRUE(recorder.StopRecord());
  // Once the capture has ended, all it got was sound of the time since the device opened.
  const int64_t elapsedMs = CountingSource::NowMs() - openedAtMs;
  ASSERT_TRUE(log->WaitFor(1));
  ASSERT_EQ(MessageIds(), std::vector<UINT>{WM_RECORD_COMPLETE});

  const std::string wav = ReadFileBytes(file);
  ASSERT_GE(wav.size(), 46u);
  uint32_t dataSize = 0;
  std::memcpy(&dataSize, wav.data() + 42, 4);
  EXPECT_EQ(wav.size(), 46u + dataSize);
  EXPECT_EQ(wav.substr(0, 42), ExpectedHeader(dataSize).substr(0, 42));
  // Everything captured was written, and never more sound than the time that passed (give or
  // take the sound server's blocks).
  EXPECT_GE(dataSize, 32000u);
  EXPECT_EQ(long(dataSize), captured.load());
  EXPECT_LE(int64_t(dataSize), 32 * (elapsedMs + 300));
  EXPECT_NE(wav.find_first_not_of('\0', 46), std::string::npos);  // not all silence
}

}  // namespace
