// The probe and the extraction against the same ffprobe/ffmpeg command run directly
// (posix_spawn, output read to the end, waitpid). Counters: our_ms, direct_ms and their ratio.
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
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  benchmark::DoNotOptimize(out);
}

struct Media {
  fs::path dir;
  Media() {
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

const Media& GetMedia() {
  static Media media;
  return media;
}

void Report(benchmark::State& state, double ours, double direct) {
  const double n = static_cast<double>(state.iterations());
  state.counters["our_ms"] = ours / n * 1000;
  state.counters["direct_ms"] = direct / n * 1000;
  state.counters["ratio"] = direct > 0 ? ours / direct : 0;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_Probe(benchmark::State& state) {
  const Media& media = GetMedia();
  CMediaConverter converter;
  converter.SetWorkFolder(text::FromUtf8(media.dir.string()));
  const std::string prober = text::ToUtf8(process::FindTool(L"ffprobe"));
  double ours = 0, direct = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    AudioInfo info;
    if (!converter.GetAudioInfo(text::FromUtf8(media.video()), info))
      state.SkipWithError("probe failed");
    const auto t1 = Clock::now();
    RunDirect({prober, "-v", "quiet", "-print_format", "json", "-show_streams", media.video()});
    const auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    direct += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  Report(state, ours, direct);
}
BENCHMARK(BM_Probe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ExtractSoundTrack(benchmark::State& state) {
  const Media& media = GetMedia();
  CMediaConverter converter;
  converter.SetWorkFolder(text::FromUtf8(media.dir.string()));
  const std::string transcoder = text::ToUtf8(process::FindTool(L"ffmpeg"));
  const std::string directTarget = (media.dir / "direct.mp3").string();
  double ours = 0, direct = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (converter.ConvertVideoToMp3(text::FromUtf8(media.video())).empty())
      state.SkipWithError("extraction failed");
    const auto t1 = Clock::now();
    fs::remove(directTarget);
    RunDirect({transcoder, "-nostdin", "-i", media.video(), "-f", "mp3", "-vn", directTarget});
    const auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    direct += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  Report(state, ours, direct);
}
BENCHMARK(BM_ExtractSoundTrack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
