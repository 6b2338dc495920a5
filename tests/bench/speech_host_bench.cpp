// Recognition speed of the back end's speech host. Prints, for one spoken fixture:
//   SpeechHost        upload to final text through the server; counters: x_audio (time over the
//                     audio's duration) and x_direct (time over running pocketsphinx directly)
//   PocketsphinxDirect  pocketsphinx_continuous on the same file; counter x_audio
// Run: build/tests/speech_host_bench
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  ScratchFolder folder;
  std::string wav;
  double seconds = 0;
  testsupport::BackendServer server;
  double directSeconds = 0;

  Fixture() {
    wav = testsupport::MakeSpeechWav(
        folder.path(),
        "The quick brown fox jumps over the lazy dog. Speech recognition turns spoken words into "
        "text. Every file is uploaded to the speech host, which answers the growing text while it "
        "listens. When it is done, each word comes back with the time it was spoken, so that the "
        "program can show subtitles while the file plays. One two three four five six seven.");
    seconds = testsupport::MediaDuration(wav);
    directSeconds = RunDirect();
  }

  double RunDirect() const {
    const auto start = Clock::now();
    testsupport::RunProgram({"pocketsphinx_continuous", "-infile", wav});
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Upload to the final text; each run uses its own language so the host cannot answer from what
// it already holds.
double RecogniseThroughHost(Fixture& f, int run) {
  const std::string language = "en-US-" + std::to_string(run);
  const auto start = Clock::now();
  Json::Value upload;
  Json::Reader().parse(backendtest::SpeechUpload(f.server, f.wav, language, int(f.seconds)),
                       upload);
  if (upload["result"].asInt() != 1) return -1;
  for (;;) {
    Json::Value reply;
    Json::Reader().parse(
        backendtest::SpeechPrint(f.server, upload["md5_code"].asString(), language), reply);
    if (reply["result"].asInt() != 1) return -1;
    if (reply["is_complete"].asBool()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void SpeechHost(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.server.running() || f.wav.empty()) {
    state.SkipWithError("no back end or no speech fixture");
    return;
  }
  static int run = 0;
  double total = 0;
  for (auto _ : state) {
    const double elapsed = RecogniseThroughHost(f, ++run);
    if (elapsed < 0) {
      state.SkipWithError("recognition failed");
      return;
    }
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  const double mean = total / state.iterations();
  state.counters["audio_s"] = f.seconds;
  state.counters["x_audio"] = mean / f.seconds;
  state.counters["x_direct"] = mean / f.directSeconds;
}
BENCHMARK(SpeechHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void PocketsphinxDirect(benchmark::State& state) {
  Fixture& f = Shared();
  double total = 0;
  for (auto _ : state) {
    const double elapsed = f.RunDirect();
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  state.counters["audio_s"] = f.seconds;
  state.counters["x_audio"] = total / state.iterations() / f.seconds;
}
BENCHMARK(PocketsphinxDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
