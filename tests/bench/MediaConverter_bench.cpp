// The probe and the extraction against the same ffprobe/ffmpeg command run directly
// (posix_spawn, output read to the end, waitpid), warmed up and in alternating pairs
// (support/PairedRuns.h): the probe 30 pairs after 3 warm-ups, the extraction 9 after 1.
// Counters: our_ms, direct_ms (medians), ratio (median of the pair ratios) with its quartiles.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/MediaConverter.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/PairedRuns.h"

// Both benchmarks work on one generated video and hand Compare two timed runs, one through
// CMediaConverter and one through RunDirect. A run returns its seconds, or -1 when the converter
// fails, and Compare turns the pairs into the reported time and counters. RunDirect passes this
// environment on, so its child sees the same variables as the benchmark.
extern char** environ;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The plain way to run a command: spawn, read its output to the end, wait.
void RunDirect(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added: standard output goes to the
  // pipe, errors are dropped, and the read end it has no use for is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end with a null pointer. The others point into argv, which outlives the
  // call.
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  // The read returns 0 only once no write end is open any more, which is why the parent closes its
  // own before this loop.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  // The pid is set only when the spawn succeeded. Waiting comes after the reading, since a child
  // with more output than the pipe holds would otherwise block for ever.
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  benchmark::DoNotOptimize(out);
}

struct Media {
  fs::path dir;
  Media() {
    // mkdtemp replaces the X characters in place, so it needs a string it may write to.
    std::string pattern = (fs::temp_directory_path() / "media_bench_XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    process::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                  "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=20", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                  (dir / "video.mp4").string()});
  }
  ~Media() { fs::remove_all(dir); }
  std::string video() const { return (dir / "video.mp4").string(); }
};

// Made at the first call and shared by both benchmarks, so the encoding of the 20-second video is
// outside the timed runs. The folder is removed when the program ends.
const Media& GetMedia() {
  static Media media;
  return media;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Warm-ups and pairs of the two sides, printed and reported as counters.
void Compare(benchmark::State& state, const char* title, int warmups, int count,
             const bench::TimedRun& ours, const bench::TimedRun& direct) {
  // With Iterations(1) this body runs once, and that one pass holds all the warm-ups and pairs.
  for (auto _ : state) {
    bench::Pairs pairs;
    std::string error;
    if (!bench::RunPairs(warmups, count, ours, direct, pairs, error, "our", "direct")) {
      state.SkipWithError(error.c_str());
      return;
    }
    bench::PrintPairs(title, "our", "direct", pairs);
    const bench::PairSummary summary = bench::Summarise(pairs);
    // Manual time is given in seconds: the reported time is the median of our side, not the length
    // of the whole series.
    state.SetIterationTime(summary.ours.median);
    for (const auto& [name, value] : bench::Counters(summary, "our", "direct"))
      state.counters[name] = value;
  }
}

void BM_Probe(benchmark::State& state) {
  const Media& media = GetMedia();
  CMediaConverter converter;
  converter.SetWorkFolder(text::FromUtf8(media.dir.string()));
  // The tool is looked up before the timing starts, so the direct side does not pay for the
  // search.
  const std::string prober = text::ToUtf8(process::FindTool(L"ffprobe"));
  Compare(
      state, "probe", 3, 30,
      [&] {
        const auto start = Clock::now();
        AudioInfo info;
        return converter.GetAudioInfo(text::FromUtf8(media.video()), info) ? Seconds(start) : -1;
      },
      [&] {
        const auto start = Clock::now();
        RunDirect({prober, "-v", "quiet", "-print_format", "json", "-show_streams", media.video()});
        return Seconds(start);
      });
}
BENCHMARK(BM_Probe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExtractSoundTrack(benchmark::State& state) {
  const Media& media = GetMedia();
  CMediaConverter converter;
  converter.SetWorkFolder(text::FromUtf8(media.dir.string()));
  const std::string transcoder = text::ToUtf8(process::FindTool(L"ffmpeg"));
  const std::string directTarget = (media.dir / "direct.mp3").string();
  Compare(
      state, "sound track extraction", 1, 9,
      [&] {
        const auto start = Clock::now();
        return converter.ConvertVideoToMp3(text::FromUtf8(media.video())).empty() ? -1
                                                                                  : Seconds(start);
      },
      [&] {
        const auto start = Clock::now();  // the old file goes first on both sides
        // ffmpeg has no "-y" here and cannot ask because of "-nostdin", so it would stop at an
        // existing target instead of encoding.
        fs::remove(directTarget);
        RunDirect({transcoder, "-nostdin", "-i", media.video(), "-f", "mp3", "-vn", directTarget});
        return Seconds(start);
      });
}
BENCHMARK(BM_ExtractSoundTrack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
