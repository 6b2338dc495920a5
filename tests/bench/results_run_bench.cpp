// The program's own overhead on a batch: the whole time of a three-file run through the window
// (from the click on the start button until the third row of the result list is filled) against
// the sum of the stand-in back end's recognition times for the same files, as it reports them.
// Counters: run_s (whole run), recognition_s (sum over the files), overhead_ratio (run_s over
// recognition_s; 1.0 would be no overhead at all).
// Run under the test display and session bus: scripts/test-env.sh build/tests/results_run_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/ProgramSession.h"

namespace {

// Seconds of every "recognised ... in X s" line the back end printed after the offset.
std::vector<double> RecognitionTimes(const std::string& console, size_t offset) {
  static const std::regex line(R"(backend: recognised \S+ \([^)]*\): \d+ words in ([0-9.]+) s)");
  std::vector<double> times;
  const std::string tail = console.substr(std::min(offset, console.size()));
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), line); it != std::sregex_iterator();
       ++it)
    times.push_back(std::stod((*it)[1].str()));
  return times;
}

void ThreeFileRun(benchmark::State& state) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  for (auto _ : state) {
    testsupport::ProgramSession session;
    if (!session.Prepare()) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    const std::string spoken = session.scratch().file("spoken");
    std::filesystem::create_directories(spoken);
    std::vector<std::string> wavs = {
        testsupport::MakeSpeechWav(spoken, "one two three four five six seven.", "first.wav"),
        testsupport::MakeSpeechWav(spoken, "hello world. this is a test of speech.", "second.wav"),
        testsupport::MakeSpeechWav(spoken, "good morning everybody, welcome home.", "third.wav")};
    std::string out;
    if (!session.Launch() || !session.Drive({"click", "Zorad2Avu"}) ||
        !session.Drive({"click", "btnAddAudio"}) ||
        !session.Drive({"choose", wavs[0], wavs[1], wavs[2]})) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    const size_t offset = session.server().ConsoleOutput().size();
    if (!session.Drive({"--timeout", "300", "startwait", "btnZorad2Avu", "fileName", "3"}, &out)) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    const double run = std::atof(out.c_str());
    double recognition = 0;
    for (double t : RecognitionTimes(session.server().ConsoleOutput(), offset)) recognition += t;
    state.SetIterationTime(run);
    state.counters["run_s"] = run;
    state.counters["recognition_s"] = recognition;
    state.counters["overhead_ratio"] = recognition > 0 ? run / recognition : 0;
  }
}
BENCHMARK(ThreeFileRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
