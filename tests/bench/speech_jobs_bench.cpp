// The back end's resident memory over many short recognitions, one after another: 100 jobs of
// about three seconds of speech each (one recording, a new language code for each, so each is
// recognised anew), printing the resident set size (VmRSS) before the first and after every ten.
// The back end runs as scripts/run.sh starts it (the test routes' request log would hold every
// upload).
// Counters: rss_start_mb, rss_10_mb, rss_end_mb, growth_per_job_after_10_kb, jobs_s (mean time
// per job).
//
// Run: build/tests/speech_jobs_bench   (SPEECH_JOBS=N sets the number of jobs, default 100;
//      SPEECH_JOBS_AT_ONCE=N runs them from N clients at once, default 1)
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

namespace {

void BM_ResidentMemoryOverJobs(benchmark::State& state) {
  const char* env = getenv("SPEECH_JOBS");
  const int jobs = env && atoi(env) >= 20 ? atoi(env) : 100;
  const char* clientsEnv = getenv("SPEECH_JOBS_AT_ONCE");
  const int atOnce = clientsEnv && atoi(clientsEnv) > 0 ? atoi(clientsEnv) : 1;
  for (auto _ : state) {
    ScratchFolder folder;
    const std::string wav = testsupport::MakeSpeechWav(
        folder.path(), "one two three. the weather is fine today.", "speech.wav");
    testsupport::BackendServer server(false);  // as scripts/run.sh runs it: no request log
    if (wav.empty() || !server.running()) {
      state.SkipWithError(("no fixture or no back end: " + server.error()).c_str());
      return;
    }
    auto rssKb = [&] { return testsupport::ProcessKilobytes(server.pid(), "status", "VmRSS"); };
    const long start = rssKb();
    long afterTen = 0;
    std::printf("jobs    0: %7.1f MB\n", start / 1024.0);
    const auto began = std::chrono::steady_clock::now();
    std::atomic<int> next{1}, failed{0};
    int done = 0;
    std::mutex mutex;
    auto client = [&] {
      for (int i = next++; i <= jobs && !failed; i = next++) {
        if (backendtest::SpeechRecognise(server, wav, "en-US-" + std::to_string(i), 3).empty()) {
          failed = i;
          return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (++done % 10 == 0) {
          const long rss = rssKb();
          if (done == 10) afterTen = rss;
          std::printf("jobs %4d: %7.1f MB\n", done, rss / 1024.0);
          std::fflush(stdout);
        }
      }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < atOnce; ++c) clients.emplace_back(client);
    for (auto& c : clients) c.join();
    if (failed) {
      state.SkipWithError(("job " + std::to_string(failed) + " gave no text").c_str());
      return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long end = rssKb();
    std::printf("growth after the first 10: %.1f kB per job\n",
                double(end - afterTen) / (jobs - 10));
    state.counters["rss_start_mb"] = start / 1024.0;
    state.counters["rss_10_mb"] = afterTen / 1024.0;
    state.counters["rss_end_mb"] = end / 1024.0;
    state.counters["growth_per_job_after_10_kb"] = double(end - afterTen) / (jobs - 10);
    state.counters["jobs_s"] = seconds / jobs;
  }
}
BENCHMARK(BM_ResidentMemoryOverJobs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
