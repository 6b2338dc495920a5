// How late a playback is heard: the time from the player library's play call until its position
// (what has been heard) reaches 0.2 s, less those 0.2 s, for the first playback of a session
// against a later playback of a session. (A position just above zero can come before any sound
// is heard; the first fifth of a second cannot.)
//
// Each run is a session of its own: a fresh copy of the player library, loaded and prepared as
// the engine does once the window shows, then left idle for as long as a short conversion takes
// before the session's first playback (PLAYER_BENCH_IDLE_MS, default 3000). For the later
// playback that first one plays a second, and the timed one follows after another second. Sound
// goes to a null sink of the benchmark's own, which has no stream between the sessions, as a
// device idles between a user's sessions. Runs in alternating pairs (support/PairedRuns.h).
// Counters: first_ms and later_ms (medians), ratio (median of the pair ratios) with ratio_q1
// and ratio_q3, ratio_of_medians.
//
// Run (needs a sound server): scripts/test-env.sh build/tests/player_start_bench
//      PLAYER_BENCH_PAIRS=N sets the pairs (default 10).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/AudioFixtures.h"
#include "support/Fixtures.h"
#include "support/PairedRuns.h"
#include "support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// The library's exports, from one loaded copy.
struct Player {
  void* handle = nullptr;
  int (*play)(int, const char*, int, int) = nullptr;
  void (*prepare)() = nullptr;
  void (*setState)(int) = nullptr;
  double (*currentTime)() = nullptr;

  explicit Player(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    play = reinterpret_cast<decltype(play)>(dlsym(handle, "FFmpeg_Play"));
    prepare = reinterpret_cast<decltype(prepare)>(dlsym(handle, "FFmpeg_Prepare"));
    setState = reinterpret_cast<decltype(setState)>(dlsym(handle, "FFmpeg_SetState"));
    currentTime = reinterpret_cast<decltype(currentTime)>(dlsym(handle, "FFmpeg_CurrentTime"));
  }
  ~Player() {
    if (handle) dlclose(handle);
  }
  bool ready() const { return play && setState && currentTime; }

  // Plays the file, and returns how many seconds the sound ran behind the call (negative when
  // nothing was heard within ten seconds); the playback ends after `length` or at once.
  double TimeStart(const std::string& file, std::chrono::milliseconds length = 0ms) {
    constexpr double kHeard = 0.2;
    const auto start = Clock::now();
    std::thread playing([&] { play(0, file.c_str(), 0, 1); });
    double late = -1.0;
    while (Clock::now() - start < 10s) {
      if (currentTime() >= kHeard) {
        late = std::chrono::duration<double>(Clock::now() - start).count() - kHeard;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_until(start + length);
    setState(4);  // stop
    playing.join();
    return late;
  }
};

struct Session {
  ScratchFolder folder;
  std::string library, tone, sink, module;
  int sessions = 0;

  Session() {
    library = TEST_BINARY_DIR "/app/tools/libformatconvert.so";
    tone = folder.file("tone.wav");
    if (!MakeToneFile(tone, 3.0)) tone.clear();
    sink = "qelat_player_bench_" + std::to_string(::getpid());
    std::string out;
    if (testsupport::RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=" + sink},
                                &out))
      module = out.substr(0, out.find_first_of("\r\n"));
    setenv("PULSE_SINK", sink.c_str(), 1);
    unsetenv("FORMATCONVERT_OUTPUT");
  }
  ~Session() {
    if (!module.empty()) testsupport::RunProgram({"pactl", "unload-module", module});
  }
  bool ready() const { return !tone.empty() && !module.empty(); }

  // A new session: its own copy of the library (a copy loads apart from every other), loaded
  // and prepared, then idle.
  std::unique_ptr<Player> Open() {
    const std::string copy = folder.file("libformatconvert-" + std::to_string(++sessions) + ".so");
    std::error_code error;
    if (!std::filesystem::copy_file(library, copy, error)) return nullptr;
    auto player = std::make_unique<Player>(copy);
    if (!player->ready()) return nullptr;
    if (player->prepare) player->prepare();
    std::this_thread::sleep_for(std::chrono::milliseconds(EnvNumber("PLAYER_BENCH_IDLE_MS", 3000)));
    return player;
  }
};

void FirstAgainstLater(benchmark::State& state) {
  Session session;
  if (!session.ready()) {
    state.SkipWithError("no sound server or no tone");
    return;
  }
  const int pairs = EnvNumber("PLAYER_BENCH_PAIRS", 10);
  for (auto _ : state) {
    bench::Pairs times;
    std::string error;
    const bool ran = bench::RunPairs(
        1, pairs,
        [&] {
          auto player = session.Open();
          return player ? player->TimeStart(session.tone) : -1.0;
        },
        [&] {
          auto player = session.Open();
          if (!player || player->TimeStart(session.tone, 1000ms) < 0) return -1.0;
          std::this_thread::sleep_for(1s);
          return player->TimeStart(session.tone);
        },
        times, error, "first", "later");
    if (!ran) {
      state.SkipWithError(("a playback was not heard: " + error).c_str());
      return;
    }
    bench::PrintPairs("Playback heard behind the play call", "first", "later", times);
    const bench::PairSummary summary = bench::Summarise(times);
    state.SetIterationTime(summary.ours.median);
    for (const auto& [name, value] : bench::Counters(summary, "first", "later"))
      state.counters[name] = value;
  }
}

BENCHMARK(FirstAgainstLater)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
