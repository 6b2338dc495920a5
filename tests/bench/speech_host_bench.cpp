// Recognition through the back end's speech host against pocketsphinx_continuous run directly on
// the same file with the same model (en-us, pocketsphinx's defaults; the host gives its decoder
// only the speech its own detector finds, every frame of it), on spoken recordings of 10 s, 60 s
// and (when SPEECH_BENCH_5MIN=1) 5 min.
//
// Each case warms both sides up once, then runs them in alternating pairs (support/PairedRuns.h).
// Two rows a case against the same direct runs: the host's recognition time as the host reports
// it (from the upload's arrival to the text, conversion included), and the client's end-to-end
// time from the upload to the text query that finds the text complete, querying once a second as
// the program does (on short files the polls weigh more than recognition). The tool's time runs
// from its start to its exit. Counters: host_s, direct_s, client_s (medians), ratio (median of
// the host/direct pair ratios) with ratio_q1 and ratio_q3, client_ratio, rtf_host, rtf_direct,
// audio_s, rounds.
//
// Run: build/tests/speech_host_bench [--benchmark_filter=10s]
//      SPEECH_BENCH_ROUNDS=N sets the rounds of every case (default 5, 3 for the 5 min file).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/PairedRuns.h"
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

// The host's own time for the recognition it reports on its console ("backend: recognised <md5>
// (<language>): N words in X s"), conversion of the upload included; negative when it does not
// appear within 10 s.
double HostRecognition(Shared& f, const std::string& md5, const std::string& language) {
  const std::regex line("backend: recognised " + md5 + " \\(" + language +
                        "\\): \\d+ words in ([0-9.]+) s");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::string console = f.server.ConsoleOutput();
    std::smatch match;
    if (std::regex_search(console, match, line)) return std::stod(match[1].str());
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The client's end-to-end time: upload to the query that finds the text complete, querying once
// a second as the program does. Each run has its own language, so the host never answers from
// what it already holds. The host's recognition time of the run goes to hostSeconds. Negative on
// failure.
double ThroughHost(Shared& f, const std::string& wav, double seconds, double& hostSeconds) {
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
    if (reply["is_complete"].asBool()) break;
  }
  const double endToEnd = Seconds(start);
  hostSeconds = HostRecognition(f, upload["md5_code"].asString(), language);
  return hostSeconds < 0 ? -1 : endToEnd;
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

void HostAgainstDirect(benchmark::State& state, const char* name, std::string Recordings::*file,
                       int rounds) {
  Shared& f = Fixture();
  const std::string wav = f.recordings.*file;
  if (!f.server.running() || wav.empty()) {
    state.SkipWithError("no back end or no recording");
    return;
  }
  const double audio = testsupport::MediaDuration(wav);
  for (auto _ : state) {
    bench::Pairs client;
    std::vector<double> hostTimes;  // one a run of the host, warm-up included
    std::string error;
    if (!bench::RunPairs(
            1, rounds,
            [&] {
              double host = -1;
              const double endToEnd = ThroughHost(f, wav, audio, host);
              hostTimes.push_back(host);
              return endToEnd;
            },
            [&] { return Directly(wav); }, client, error, "host", "direct")) {
      state.SkipWithError(("recognition failed: " + error).c_str());
      return;
    }
    const bench::Pairs host{{hostTimes.end() - rounds, hostTimes.end()}, client.reference};
    const std::string title =
        std::string(name) + " (" + std::to_string(int(audio + 0.5)) + " s audio)";
    bench::PrintPairs(title + ", recognition timed at the host", "host", "direct", host, false);
    bench::PrintPairs(title + ", end to end at the client (1 s polls)", "client", "direct", client,
                      false);
    const bench::PairSummary atHost = bench::Summarise(host), atClient = bench::Summarise(client);
    state.SetIterationTime(atHost.ours.median);
    for (const auto& [name, value] : bench::Counters(atHost, "host", "direct", false))
      state.counters[name] = value;
    state.counters["client_s"] = atClient.ours.median;
    state.counters["client_ratio"] = atClient.ratio.median;
    state.counters["audio_s"] = audio;
    state.counters["rtf_host"] = atHost.ours.median / audio;
    state.counters["rtf_direct"] = atHost.reference.median / audio;
    state.counters["rounds"] = rounds;
  }
}

const bool kRegistered = [] {
  auto add = [](const char* name, std::string Recordings::*file, int rounds) {
    benchmark::RegisterBenchmark(name, HostAgainstDirect, name, file, Rounds(rounds))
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
