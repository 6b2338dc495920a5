// Start-up to the first map of the main window against a bare GTK 3 window
// (tests/bench/bare_gtk_window.cpp), both started from the same environment on the same display.
// Caches are warmed by two starts of each first; then the two start in alternating pairs (which
// one goes first alternates too), each timed from its spawn until the X server reports the map of
// its first top-level window. Printed: every pair, the headline ratio (the median of the pairs'
// ratios with its quartiles), each side's median and spread, the shared libraries each has
// loaded when its window maps, and the program's memory once it idles.
// Pairs: STARTUP_PAIRS (default 15). STARTUP_PROGRAM times another build of the program.
// Run under the test display and session bus: scripts/test-env.sh build/tests/startup_bench
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/PairedRuns.h"
#include "support/ProgramSession.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kBuiltProgram = TEST_BINARY_DIR "/app/Orvalen";
const std::string kBareWindow = TEST_BINARY_DIR "/tests/bare_gtk_window";

struct Start {
  double seconds = -1;  // spawn to map; negative when the window never mapped
  int libraries = 0;    // shared objects mapped when the window mapped
  pid_t pid = -1;
};

int SharedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) files.insert(path);
  }
  return int(files.size());
}

// Kilobytes of one "Name:" line of a /proc file (status or smaps_rollup); -1 when missing.
long WindowPid(Display* display, Window window) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = long(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

class StartTimer {
 public:
  StartTimer() : display_(XOpenDisplay(nullptr)) {
    if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~StartTimer() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Spawns the program and waits up to 30 s for the map of a top-level window of its own.
  Start Run(const std::string& path) {
    Start start;
    Drain();
    std::vector<char*> args{const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto spawned = Clock::now();
    int failed = posix_spawn(&start.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
      start.pid = -1;
      return start;
    }
    const auto deadline = spawned + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        const auto mapped = Clock::now();
        // The window may belong to another client on the display; only ours counts.
        if (WindowPid(display_, event.xmap.window) != start.pid) continue;
        start.seconds = std::chrono::duration<double>(mapped - spawned).count();
        start.libraries = SharedLibraries(start.pid);
        return start;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    return start;
  }

 private:
  void Drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
  Display* display_;
};

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

void StartupAgainstBareWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  const char* pairsSetting = std::getenv("STARTUP_PAIRS");
  const int pairs = std::max(1, pairsSetting ? std::atoi(pairsSetting) : 15);
  for (auto _ : state) {
    testsupport::ProgramSession session;  // folders, settings, back end and a saved account
    if (!session.Prepare()) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    // Both start as a user's program would: no accessibility module forced on either.
    ScopedEnv noModules("GTK_MODULES", nullptr);
    const char* otherProgram = std::getenv("STARTUP_PROGRAM");
    const std::string programPath = otherProgram && *otherProgram ? otherProgram : kBuiltProgram;
    StartTimer timer;
    if (!timer.ok()) {
      state.SkipWithError("the display did not open");
      return;
    }
    auto once = [&](const std::string& path) {
      Start s = timer.Run(path);
      Stop(s.pid);
      return s;
    };
    int programLibraries = 0, bareLibraries = 0;
    auto timed = [&](const std::string& path, int& libraries) {
      const Start s = once(path);
      if (s.seconds >= 0) libraries = s.libraries;
      return s.seconds;
    };
    bench::Pairs startPairs;
    std::string error;
    if (!bench::RunPairs(
            2, pairs, [&] { return timed(programPath, programLibraries); },
            [&] { return timed(kBareWindow, bareLibraries); }, startPairs, error, "program",
            "bare")) {
      state.SkipWithError(("no window mapped: " + error).c_str());
      return;
    }
    bench::PrintPairs("start-up to the first map over " + std::to_string(pairs) + " pairs",
                      "program", "bare", startPairs);
    // Memory of the program left idle a few seconds after its window mapped.
    Start idle = timer.Run(programPath);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const long rss = testsupport::ProcessKilobytes(idle.pid, "status", "VmRSS");
    const long pss = testsupport::ProcessKilobytes(idle.pid, "smaps_rollup", "Pss");
    Stop(idle.pid);

    std::printf("shared libraries at the map: program %d, bare window %d\n", programLibraries,
                bareLibraries);
    std::printf("program idle: RSS %.1f MB, PSS %.1f MB\n", rss / 1024.0, pss / 1024.0);
    const bench::PairSummary summary = bench::Summarise(startPairs);
    state.SetIterationTime(summary.ours.median);
    for (const auto& [name, value] : bench::Counters(summary, "program", "bare"))
      state.counters[name] = value;
    state.counters["program_libs"] = programLibraries;
    state.counters["bare_libs"] = bareLibraries;
    state.counters["idle_rss_mb"] = rss / 1024.0;
  }
}
BENCHMARK(StartupAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
