// Recognition through the back end's speech host against pocketsphinx_continuous run directly on
// the same file with the same model (en-us, pocketsphinx's defaults; the host gives its decoder
// only the speech its own detector finds, every frame of it), on spoken recordings of 10 s, 60 s
// and (when SPEECH_BENCH_5MIN=1) 5 min.
//
// Each case runs both sides in alternating rounds (the host first in even rounds, the tool first
// in odd ones). The host's time runs from the upload to the text query that finds the text
// complete, querying once a second as the program does; the tool's from its start to its exit.
// Counters: audio_s, host_s and direct_s (medians), ratio (host_s / direct_s), rtf_host and
// rtf_direct (median time over the audio's duration), rounds.
//
// Run: build/tests/speech_host_bench [--benchmark_filter=10s]
//      SPEECH_BENCH_ROUNDS=N sets the rounds of every case (default 5, 3 for the 5 min file).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSentences[] = {
    "the quick brown fox jumps over the lazy dog near the river bank",
    "speech recognition turns spoken words into text that people can read",
    "every file is uploaded to the speech host which answers the growing text",
    "when it is done each word comes back with the time it was spoken",
    "the program shows subtitles while the file plays in the window",
    "one two three four five six seven eight nine ten",
    "please open the window before you leave the house in the morning",
    "we will meet again at the station after dinner on friday evening",
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  return testsupport::RunProgram(args);
}

// Spoken recordings of the three lengths: sentences with pauses, repeated to length.
struct Recordings {
  ScratchFolder folder;
  std::string tenSeconds, oneMinute, fiveMinutes;

  Recordings() {
    const std::string gap = testsupport::MakeToneWav(folder.path(), 1.2, 0, "gap.wav");
    std::ofstream list(folder.file("minute.txt"));
    for (size_t i = 0; i < std::size(kSentences); ++i)
      list << "file '"
           << testsupport::MakeSpeechWav(folder.path(), kSentences[i],
                                         "s" + std::to_string(i) + ".wav")
           << "'\nfile '" << gap << "'\n";
    list.close();
    // Enough sentences for a minute, cut to length.
    const std::string raw = folder.file("sentences.wav");
    std::ofstream twice(folder.file("twice.txt"));
    twice << "file '" << folder.file("round.wav") << "'\nfile '" << folder.file("round.wav")
          << "'\n";
    twice.close();
    if (!Ffmpeg({"-f", "concat", "-safe", "0", "-i", folder.file("minute.txt"), "-c", "copy",
                 folder.file("round.wav")}) ||
        !Ffmpeg({"-f", "concat", "-safe", "0", "-i", folder.file("twice.txt"), "-c", "copy", raw}))
      return;
    tenSeconds = Cut(raw, 10, "10s.wav");
    oneMinute = Cut(raw, 60, "60s.wav");
    std::ofstream five(folder.file("five.txt"));
    for (int i = 0; i < 5; ++i) five << "file '" << oneMinute << "'\n";
    five.close();
    fiveMinutes = folder.file("300s.wav");
    if (!Ffmpeg({"-f", "concat", "-safe", "0", "-i", folder.file("five.txt"), "-map_metadata", "-1",
                 "-fflags", "+bitexact", "-c:a", "pcm_s16le", fiveMinutes}))
      fiveMinutes.clear();
  }

  std::string Cut(const std::string& from, int seconds, const std::string& name) {
    const std::string out = folder.file(name);
    return Ffmpeg({"-i", from, "-t", std::to_string(seconds), "-map_metadata", "-1", "-fflags",
                   "+bitexact", "-c:a", "pcm_s16le", out})
               ? out
               : "";
  }
};

struct Shared {
  Recordings recordings;
  testsupport::BackendServer server;
  int runs = 0;
};

Shared& Fixture() {
  static Shared shared;
  return shared;
}

// Upload to the query that finds the text complete, querying once a second. Each run has its
// own language, so the host never answers from what it already holds. Negative on failure.
double ThroughHost(Shared& f, const std::string& wav, double seconds) {
  const std::string language = "en-US-" + std::to_string(++f.runs);
  const auto start = Clock::now();
  Json::Value upload;
  Json::Reader().parse(backendtest::SpeechUpload(f.server, wav, language, int(seconds + 0.5)),
                       upload);
  if (upload["result"].asInt() != 1) return -1;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Json::Value reply;
    Json::Reader().parse(
        backendtest::SpeechPrint(f.server, upload["md5_code"].asString(), language), reply);
    if (reply["result"].asInt() != 1) return -1;
    if (reply["is_complete"].asBool()) return Seconds(start);
  }
}

double Directly(const std::string& wav) {
  const auto start = Clock::now();
  std::string output;
  if (!testsupport::RunProgram(
          {"pocketsphinx_continuous", "-infile", wav, "-time", "yes", "-logfn", "/dev/null"},
          &output))
    return -1;
  return Seconds(start);
}

int Rounds(int fallback) {
  const char* text = getenv("SPEECH_BENCH_ROUNDS");
  const int rounds = text ? atoi(text) : 0;
  return rounds > 0 ? rounds : fallback;
}

void HostAgainstDirect(benchmark::State& state, std::string Recordings::*file, int rounds) {
  Shared& f = Fixture();
  const std::string wav = f.recordings.*file;
  if (!f.server.running() || wav.empty()) {
    state.SkipWithError("no back end or no recording");
    return;
  }
  const double audio = testsupport::MediaDuration(wav);
  for (auto _ : state) {
    std::vector<double> host, direct;
    for (int round = 0; round < rounds; ++round) {
      const bool hostFirst = round % 2 == 0;
      double a = hostFirst ? ThroughHost(f, wav, audio) : Directly(wav);
      double b = hostFirst ? Directly(wav) : ThroughHost(f, wav, audio);
      if (!hostFirst) std::swap(a, b);
      if (a < 0 || b < 0) {
        state.SkipWithError("recognition failed");
        return;
      }
      host.push_back(a);
      direct.push_back(b);
    }
    const double hostMedian = Median(host), directMedian = Median(direct);
    state.SetIterationTime(hostMedian);
    state.counters["audio_s"] = audio;
    state.counters["host_s"] = hostMedian;
    state.counters["direct_s"] = directMedian;
    state.counters["ratio"] = hostMedian / directMedian;
    state.counters["rtf_host"] = hostMedian / audio;
    state.counters["rtf_direct"] = directMedian / audio;
    state.counters["rounds"] = rounds;
  }
}

const bool kRegistered = [] {
  auto add = [](const char* name, std::string Recordings::*file, int rounds) {
    benchmark::RegisterBenchmark(name, HostAgainstDirect, file, Rounds(rounds))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  };
  add("HostAgainstDirect/10s", &Recordings::tenSeconds, 5);
  add("HostAgainstDirect/60s", &Recordings::oneMinute, 5);
  const char* five = getenv("SPEECH_BENCH_5MIN");
  if (five && std::string(five) == "1") add("HostAgainstDirect/5min", &Recordings::fiveMinutes, 3);
  return true;
}();

}  // namespace
