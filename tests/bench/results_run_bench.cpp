// The program's own overhead on a batch: the whole time of a three-file run through the window
// (from the click on the start button until the result list shows its "openResultFolder" button,
// told by the accessibility event) against the sum of the stand-in back end's recognition times
// for the same files, as it reports them (in milliseconds). Two batches: three short sentences
// (3-4 s each) and three minute-long readings. Each run starts from a fresh program and back end
// (the host would answer a file it has seen from its cache), repeated RUN_REPEATS times (default
// 3); printed: every run, then the medians and the median ratio (1.0 would be no overhead; the
// client's one-second wait between polls of the host is part of it and weighs on short files).
// Run under the test display and session bus: scripts/test-env.sh build/tests/results_run_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/PairedRuns.h"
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

const char* const kShortTexts[] = {"one two three four five six seven.",
                                   "hello world. this is a test of speech.",
                                   "good morning everybody, welcome home."};

// About a minute of speech: the reading repeated.
std::string MinuteReading(int variant) {
  static const char* const kParagraphs[] = {
      "The weather today is calm and clear, with a light wind from the west. Farmers in the "
      "valley expect a good harvest this year, and the markets in town are busy every morning. ",
      "Our meeting begins at nine o'clock. First we look at the numbers from last month, then we "
      "plan the work for the next weeks, and at the end everybody may ask questions. ",
      "Reading aloud is good practice. Speak slowly, take a breath after each sentence, and let "
      "the listener follow the story from the first line to the very last one. "};
  std::string text;
  for (int i = 0; i < 4; ++i) text += kParagraphs[variant % 3];
  return text;
}

struct RunFigures {
  double run = 0, recognition = 0, audio = 0;
  std::string how;
};

// One three-file run in a fresh session; false (with the reason) when it could not be made.
bool RunOnce(bool minuteFiles, RunFigures& figures, std::string& error) {
  testsupport::ProgramSession session;
  if (!session.Prepare()) {
    error = session.error();
    return false;
  }
  const std::string spoken = session.scratch().file("spoken");
  std::filesystem::create_directories(spoken);
  std::vector<std::string> wavs;
  for (int i = 0; i < 3; ++i) {
    const std::string text = minuteFiles ? MinuteReading(i) : kShortTexts[i];
    // Names without a common beginning: the dialog's location field would complete one.
    static const char* const kNames[] = {"first.wav", "second.wav", "third.wav"};
    wavs.push_back(testsupport::MakeSpeechWav(spoken, text, kNames[i]));
    if (wavs.back().empty()) {
      error = "espeak-ng made no speech";
      return false;
    }
    figures.audio += testsupport::MediaDuration(wavs.back());
  }
  std::string out;
  if (!session.Launch() || !session.Drive({"click", "Zorad2Avu"}) ||
      !session.Drive({"click", "btnAddAudio"}) ||
      !session.Drive({"choose", wavs[0], wavs[1], wavs[2]})) {
    error = session.error();
    return false;
  }
  const size_t offset = session.server().ConsoleOutput().size();
  if (!session.Drive({"--timeout", "600", "runwait", "btnZorad2Avu", "openResultFolder"}, &out,
                     660000)) {
    error = session.error();
    return false;
  }
  figures.run = std::atof(out.c_str());
  figures.how = out.substr(out.find(' ') + 1);
  while (!figures.how.empty() && figures.how.back() == '\n') figures.how.pop_back();
  const std::vector<double> times = RecognitionTimes(session.server().ConsoleOutput(), offset);
  if (times.size() != 3) {
    error = "the back end reported " + std::to_string(times.size()) + " recognitions, not 3";
    return false;
  }
  for (double t : times) figures.recognition += t;
  return true;
}

void ThreeFileRun(benchmark::State& state) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  const bool minuteFiles = state.range(0) != 0;
  const char* repeatsSetting = std::getenv("RUN_REPEATS");
  const int repeats = std::max(1, repeatsSetting ? std::atoi(repeatsSetting) : 3);
  for (auto _ : state) {
    std::vector<double> runs, recognitions, ratios;
    std::printf("%s files:\n%-4s %10s %14s %8s %8s %s\n", minuteFiles ? "minute-long" : "short",
                "run", "run_s", "recognition_s", "ratio", "audio_s", "end seen by");
    for (int i = 0; i < repeats; ++i) {
      RunFigures f;
      std::string error;
      if (!RunOnce(minuteFiles, f, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      runs.push_back(f.run);
      recognitions.push_back(f.recognition);
      ratios.push_back(f.recognition > 0 ? f.run / f.recognition : 0);
      std::printf("%-4d %10.3f %14.3f %8.3f %8.1f %s\n", i + 1, f.run, f.recognition, ratios.back(),
                  f.audio, f.how.c_str());
    }
    std::printf("median over %d runs: run %.3f s, recognition %.3f s, overhead ratio %.3f\n",
                repeats, bench::Median(runs), bench::Median(recognitions), bench::Median(ratios));
    state.SetIterationTime(bench::Median(runs));
    state.counters["run_s"] = bench::Median(runs);
    state.counters["recognition_s"] = bench::Median(recognitions);
    state.counters["overhead_ratio"] = bench::Median(ratios);
  }
}
BENCHMARK(ThreeFileRun)
    ->ArgName("minute_files")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
