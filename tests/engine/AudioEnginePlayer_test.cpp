#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/support/MessageLog.h"
#include "platform/formatconvert/formatconvert.h"
#include "platform/text.h"
#include "support/AudioFixtures.h"
#include "support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::wstring kLibrary = text::FromUtf8(TEST_BINARY_DIR "/app/tools/libformatconvert.so");

std::wstring Wide(const std::string& s) { return text::FromUtf8(s); }

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FORMATCONVERT_OUTPUT", "null", 1);
    ASSERT_FALSE(folder.path().empty());
  }
  void TearDown() override { unsetenv("FORMATCONVERT_OUTPUT"); }

  std::wstring Tone(const std::string& name, double seconds) {
    const std::string path = folder.file(name);
    EXPECT_TRUE(MakeToneFile(path, seconds));
    return Wide(path);
  }

  std::unique_ptr<CAudioEngine> MakeEngine(const std::wstring& library = kLibrary) {
    auto engine = std::make_unique<CAudioEngine>(library);
    engine->SetMessageSink(log->Sink(log));
    return engine;
  }

  size_t FinishedCount() {
    size_t n = 0;
    for (const auto& m : log->Messages()) n += m.msg == WM_PLAY_FINISHED;
    return n;
  }

  ScratchFolder folder;
  std::shared_ptr<MessageLog> log = MessageLog::Create();
};

TEST_F(PlayerTest, ToneReportsPlayingAndGrowingPositionUntilItEnds) {
  const std::wstring tone = Tone("tone.wav", 2.0);
  auto engine = MakeEngine();
  ASSERT_TRUE(engine->IsPlayerLoaded());

  const auto start = Clock::now();
  engine->PlayAsync(tone.c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsPlaying(); }, 30s));
  // The position, read all along the playback until its thread has ended.
  std::vector<double> positions;
  bool ended = false;
  while (!ended && Clock::now() - start < 60s) {
    positions.push_back(engine->GetCurrentTime());
    ended = engine->WaitPlayerThread(5);
  }
  ASSERT_TRUE(ended);
  EXPECT_GE(Clock::now() - start, 1900ms);  // played in real time, not decoded in a rush
  // Growing while it played (0 before the first sound and once it ended), never past the end.
  std::vector<double> playing;
  for (double p : positions)
    if (p > 0.0) playing.push_back(p);
  ASSERT_FALSE(playing.empty());
  EXPECT_TRUE(std::is_sorted(playing.begin(), playing.end()));
  EXPECT_GT(playing.back(), playing.front() + 0.1);
  EXPECT_LT(playing.back(), 2.01);
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->GetCurrentTime(), 0.0);
  ASSERT_TRUE(log->WaitFor(1));
  const auto messages = log->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].msg, WM_PLAY_FINISHED);
  EXPECT_TRUE(engine->IsCurrentPlayback(messages[0].wParam));
  EXPECT_EQ(g_playFilePath, tone);
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeGoesOn) {
  const std::wstring tone = Tone("tone.wav", 30.0);
  auto engine = MakeEngine();
  engine->PlayAsync(tone.c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > 0.3; }, 30s));

  engine->SetState(PlayerStatePause);
  // After the pause at most the 20 ms piece already under way plays. Nothing marks the moment
  // a pause has taken hold, so the position is watched for half a second: a playback that went
  // on would move it by that much.
  const double atPause = engine->GetCurrentTime();
  double paused = atPause;
  const auto watched = Clock::now() + 500ms;
  while (Clock::now() < watched) {
    paused = std::max(paused, engine->GetCurrentTime());
    std::this_thread::sleep_for(5ms);
  }
  paused = std::max(paused, engine->GetCurrentTime());
  EXPECT_LE(paused, atPause + 0.021);
  EXPECT_TRUE(engine->IsPlaying());  // a paused playback is still in progress

  engine->SetState(PlayerStateResume);
  EXPECT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > paused + 0.2; }, 30s));

  // The rest of the tone would take nearly half a minute: a third of that is far from both.
  engine->SetState(PlayerStateStop);
  EXPECT_TRUE(engine->WaitPlayerThread(10000));
  EXPECT_FALSE(engine->IsPlaying());
}

TEST_F(PlayerTest, StopEndsPlaybackEarlyAndStopWhilePausedToo) {
  const std::wstring tone = Tone("tone.wav", 30.0);
  auto engine = MakeEngine();
  for (bool pauseFirst : {false, true}) {
    engine->PlayAsync(tone.c_str());
    ASSERT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > 0.1; }, 30s));
    if (pauseFirst) engine->SetState(PlayerStatePause);
    // Played out (or held by the pause), the tone would last half a minute more; a third of
    // that lies far from the healthy time.
    engine->SetState(PlayerStateStop);
    EXPECT_TRUE(engine->WaitPlayerThread(10000)) << pauseFirst;
  }
  EXPECT_TRUE(log->WaitFor(2));
  EXPECT_EQ(FinishedCount(), 2u);
}

// Synchronous Play returns the library's result and still reports the end.
TEST_F(PlayerTest, PlayReturnsTheLibrarysResultForEachKindOfFile) {
  ASSERT_TRUE(MakeVideoFile(folder.file("with-sound.mp4"), 0.5, true));
  ASSERT_TRUE(MakeVideoFile(folder.file("silent.mp4"), 0.5, false));
  ASSERT_TRUE(MakeToneFile(folder.file("tone.mp3"), 0.5));
  {
    std::FILE* f = std::fopen(folder.file("garbage.mp3").c_str(), "wb");
    std::fputs("not a media file at all", f);
    std::fclose(f);
  }
  struct Case {
    const char* file;
    int result;
  } cases[] = {
      {"tone.mp3", FFMPEG_PLAY_OK},
      {"with-sound.mp4", FFMPEG_PLAY_OK},
      {"silent.mp4", FFMPEG_PLAY_NO_AUDIO},
      {"garbage.mp3", FFMPEG_PLAY_OPEN_FAILED},
      {"missing.wav", FFMPEG_PLAY_OPEN_FAILED},
  };
  auto engine = MakeEngine();
  size_t expected = 0;
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(engine->Play(Wide(folder.file(c.file)).c_str(), 0), c.result) << c.file;
    if (c.result == FFMPEG_PLAY_OK) {
      EXPECT_GE(Clock::now() - start, 400ms) << c.file;
    }
    EXPECT_EQ(FinishedCount(), ++expected) << c.file;
  }
}

TEST_F(PlayerTest, NoPathPlaysTheMediaPath) {
  const std::wstring tone = Tone("tone.wav", 30.0);
  auto engine = MakeEngine();
  engine->SetMediaPath(tone);
  engine->PlayAsync(nullptr);
  EXPECT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > 0.1; }, 30s));
  engine->SetState(PlayerStateStop);
  EXPECT_TRUE(engine->WaitPlayerThread(30000));
}

TEST_F(PlayerTest, MissingLibraryGivesExactlyOneFinishedAndNoPlayback) {
  auto engine = MakeEngine(Wide(folder.file("libmissing.so")));
  EXPECT_FALSE(engine->IsPlayerLoaded());
  EXPECT_FALSE(engine->WaitPlayerThread(0));  // no playback yet

  engine->PlayAsync(L"/nowhere/file.mp3");
  ASSERT_TRUE(log->WaitFor(1));
  // The thread reports before it marks its end: once ended, all it reported is in.
  ASSERT_TRUE(engine->WaitPlayerThread(30000));
  EXPECT_EQ(log->Messages().size(), 1u);
  EXPECT_TRUE(engine->IsCurrentPlayback(log->Messages()[0].wParam));
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->GetCurrentTime(), 0.0);
  engine->SetState(PlayerStatePause);  // harmless without a library
  EXPECT_TRUE(engine->WaitPlayerThread(0));
}

// The old playback is half a minute of tone, and the wait for it as long: a third of that is far
// from the time a stop takes.
TEST_F(PlayerTest, NewPlaybackStopsTheOldOneAndItsLateFinishIsStale) {
  const std::wstring first = Tone("first.wav", 30.0);
  const std::wstring second = Tone("second.wav", 0.5);
  auto engine = MakeEngine();
  engine->SetPlayerWaits(30s, 30s);
  engine->PlayAsync(first.c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsPlaying(); }, 30s));

  const auto start = Clock::now();
  engine->PlayAsync(second.c_str());
  EXPECT_LT(Clock::now() - start, 10s);  // the old one was stopped, not waited out
  ASSERT_TRUE(log->WaitFor(1));
  const WPARAM oldId = log->Messages()[0].wParam;
  EXPECT_FALSE(engine->IsCurrentPlayback(oldId));

  ASSERT_TRUE(engine->WaitPlayerThread(30000));
  ASSERT_TRUE(log->WaitFor(2));
  EXPECT_TRUE(engine->IsCurrentPlayback(log->Messages()[1].wParam));
}

TEST_F(PlayerTest, NewPlaybackRightAfterAStartDoesNotWaitForTheOldOne) {
  // The old thread may not be playing yet (still opening the file) when the new request comes.
  const std::wstring first = Tone("first.wav", 30.0);
  const std::wstring second = Tone("second.wav", 0.5);
  auto engine = MakeEngine();
  engine->SetPlayerWaits(30s, 30s);
  engine->PlayAsync(first.c_str());
  const auto start = Clock::now();
  engine->PlayAsync(second.c_str());
  EXPECT_LT(Clock::now() - start, 10s);  // as above
  ASSERT_TRUE(engine->WaitPlayerThread(30000));
  ASSERT_TRUE(log->WaitFor(2));
  EXPECT_TRUE(engine->IsCurrentPlayback(log->Messages()[1].wParam));
}

// Closing waits up to half a minute here (a paused playback never ends by itself): a third of
// that is far from the time a stop takes.
TEST_F(PlayerTest, DestroyingTheEngineStopsAndJoinsItsPlayers) {
  const std::wstring tone = Tone("tone.wav", 10.0);
  auto engine = MakeEngine();
  engine->SetPlayerWaits(30s, 30s);
  engine->PlayAsync(tone.c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsPlaying(); }, 30s));
  engine->SetState(PlayerStatePause);
  EXPECT_FALSE(engine->WaitPlayerThread(100));  // the exit path's wait can time out

  const auto start = Clock::now();
  engine.reset();
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_EQ(FinishedCount(), 1u);  // the thread ended before the engine was gone

  // A player thread that had not entered the library yet is cancelled too.
  engine = MakeEngine();
  engine->SetPlayerWaits(30s, 30s);
  engine->PlayAsync(tone.c_str());
  engine.reset();
  EXPECT_EQ(FinishedCount(), 2u);
}

// A player that never honours the stop holds the close for about two seconds (the wait is the
// healthy time here), not for good; its thread is left running and its library stays loaded
// under it.
TEST_F(PlayerTest, ClosingGivesUpOnAPlayerThatNeverStops) {
  auto engine = MakeEngine(Wide(STUBBORN_PLAYER));
  ASSERT_TRUE(engine->IsPlayerLoaded());
  engine->PlayAsync(L"/no/such.wav");
  ASSERT_TRUE(WaitUntil([&] { return engine->IsPlaying(); }, 30s));

  const auto start = Clock::now();
  engine.reset();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(FinishedCount(), 0u);

  void* library = dlopen(STUBBORN_PLAYER, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library was unloaded under a running thread";
  reinterpret_cast<void (*)()>(dlsym(library, "Stubborn_Release"))();
  EXPECT_TRUE(log->WaitFor(1));  // the left thread still ends and reports
  // The engine kept its own hold on the library it left in use, so dropping ours unloads
  // nothing, whether or not that thread is gone yet.
  dlclose(library);
  void* still = dlopen(STUBBORN_PLAYER, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still) dlclose(still);
}

TEST_F(PlayerTest, PlaysThroughTheSoundServer) {
  unsetenv("FORMATCONVERT_OUTPUT");
  const std::wstring tone = Tone("tone.wav", 0.5);
  auto engine = MakeEngine();
  const auto start = Clock::now();
  EXPECT_EQ(engine->Play(tone.c_str(), 0), FFMPEG_PLAY_OK);
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST(PlayerLibrary, ExportsExactlyTheBoundFunctions) {
  HMODULE lib = LoadLibraryW(kLibrary);
  ASSERT_NE(lib, nullptr) << GetLastLibraryError();
  for (const char* name :
       {"FFmpeg_Play", "FFmpeg_SetState", "FFmpeg_IsPlaying", "FFmpeg_CurrentTime",
        "FFmpeg_SetVolume", "FFmpeg_SetMute", "FFmpeg_Prepare"})
    EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(lib, "_ZN13formatconvert8PlayFileEPKc"),
            nullptr);  // internals stay hidden
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_EQ(LoadLibraryW(L"libformatconvert.so"), nullptr);  // only full paths
}

}  // namespace
