#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/AppEnv.h"
#include "platform/text.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using process::Output;
using process::RunOptions;
using process::RunStatus;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

RunOptions CaptureAll() {
  RunOptions o;
  o.stdoutMode = Output::Capture;
  o.stderrMode = Output::Capture;
  return o;
}

// A process that has gone, or only waits to be reaped by whoever adopted it.
bool IsGoneOrZombie(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto start = Clock::now();
  while (SecondsSince(start) < seconds) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "process_test_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void WriteFile(const fs::path& rel, const std::string& body, fs::perms perms) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel) << body;
    fs::permissions(path_ / rel, perms);
  }

 private:
  fs::path path_;
};

}  // namespace

TEST(Process, ArgumentsArriveExactlyAsGiven) {
  const std::vector<std::string> args = {"-dash-first",
                                         "with \"double\" and 'single' quotes",
                                         "  spaces  around  ",
                                         "$(echo injected); `id` | cat > x",
                                         "*",
                                         "",
                                         "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xBC"};
  std::vector<std::string> argv = {"/usr/bin/printf", "%s\\0"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = process::Run(argv, CaptureAll());
  ASSERT_TRUE(r.ExitedWith(0)) << r.err;
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(r.out, expected);
}

TEST(Process, OutputLargerThanThePipeIsReadWholeAndCapsAreKept) {
  const auto r = process::Run({"/usr/bin/seq", "1", "300000"}, CaptureAll());
  ASSERT_TRUE(r.ExitedWith(0));
  std::string expected;
  for (int i = 1; i <= 300000; ++i) expected += std::to_string(i) + '\n';
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(r.outTruncated);

  // Both streams at once, each far over the pipe buffer, capped: the child still ends.
  RunOptions capped = CaptureAll();
  capped.outputCap = 1000;
  capped.timeoutMs = 20000;
  const auto c =
      process::Run({"/bin/sh", "-c", "seq 1 200000; seq 1 200000 >&2; echo tail"}, capped);
  ASSERT_TRUE(c.ExitedWith(0));
  EXPECT_EQ(c.out, expected.substr(0, 1000));
  EXPECT_EQ(c.err, expected.substr(0, 1000));
  EXPECT_TRUE(c.outTruncated);
  EXPECT_TRUE(c.errTruncated);
}

TEST(Process, ReportsExitCodesSignalsAndDiscardsUncapturedOutput) {
  const auto three = process::Run({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(three.ExitedWith(3));
  EXPECT_EQ(three.out, "");
  EXPECT_EQ(three.err, "");

  const auto signaled = process::Run({"/bin/sh", "-c", "kill -USR1 $$"});
  EXPECT_EQ(signaled.status, RunStatus::Signaled);
  EXPECT_EQ(signaled.signal, SIGUSR1);
}

TEST(Process, InputIsEmpty) {
  RunOptions o = CaptureAll();
  o.timeoutMs = 30000;  // only a cat reading a terminal or pipe would wait for it
  const auto r = process::Run({"/bin/cat"}, o);
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_EQ(r.out, "");
}

TEST(Process, MissingProgramFailsToStart) {
  for (const std::string program : {"/nonexistent/folder/tool", "no-such-tool-7f3a1c"}) {
    const auto r = process::Run({program, "-v"}, CaptureAll());
    EXPECT_EQ(r.status, RunStatus::StartFailed) << program;
    EXPECT_EQ(r.error, ENOENT) << program;
  }
  EXPECT_EQ(process::Run(std::vector<std::string>{}).status, RunStatus::StartFailed);
  EXPECT_FALSE(process::StartDetached({"/nonexistent/folder/tool"}));
}

TEST(Process, TimeOutEndsTheWholeGroupEvenWhenTermIsIgnored) {
  RunOptions o = CaptureAll();
  // Time enough for the shell to set its trap and print before the time-out comes.
  o.timeoutMs = 2000;
  o.termGraceMs = 300;
  const auto start = Clock::now();
  // The shell ignores SIGTERM (and so does its background child), prints that child's id
  // and waits for it.
  const auto r =
      process::Run({"/bin/sh", "-c", "trap '' TERM; sleep 60 & echo $!; wait; sleep 60"}, o);
  const double took = SecondsSince(start);
  EXPECT_EQ(r.status, RunStatus::TimedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  // Not the time-out and grace of 2.3 s only, but far from the minute the group would live.
  EXPECT_LT(took, 20.0);
  EXPECT_GE(took, 2.0);
  const pid_t grandchild = std::atoi(r.out.c_str());
  ASSERT_GT(grandchild, 0) << r.out;
  EXPECT_TRUE(WaitUntil([&] { return IsGoneOrZombie(grandchild); }, 30.0));
}

// A tool blocked on a named pipe that nobody writes dies with a program killed by SIGKILL.
TEST(Process, AKilledProgramLeavesNoToolBehind) {
  const std::wstring ffmpeg = process::FindToolIn(L"", L"ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg";
  TempFolder dir;
  const std::string fifo = (dir.path() / "never-written.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    process::Run({text::ToPathBytes(ffmpeg), "-nostdin", "-i", fifo, "-f", "null", "-"});
    ::_exit(0);
  }
  pid_t tool = -1;
  WaitUntil(
      [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
          const std::string args = testsupport::ReadProcessFile(entry.path() / "cmdline");
          if (args.find(fifo) == std::string::npos) continue;
          const int pid = std::atoi(entry.path().filename().c_str());
          if (pid > 0 && pid != program) tool = pid;
        }
        return tool > 0;
      },
      30.0);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_GT(tool, 0) << "the tool never started";
  const bool gone = WaitUntil([&] { return IsGoneOrZombie(tool); }, 30.0);
  if (!gone) ::kill(tool, SIGKILL);
  EXPECT_TRUE(gone) << "the tool outlived the program";
}

// The cancel comes once the child runs (it leaves a mark, then becomes a sleep of a minute);
// the time-out it would otherwise wait is a minute too, and a third of that is far from both.
TEST(Process, CancelFromAnotherThreadEndsTheChildPromptly) {
  TempFolder dir;
  const fs::path running = dir.path() / "running";
  std::atomic<bool> cancel{false};
  Clock::time_point cancelAt;  // the stopper's, read after it is joined
  RunOptions o;
  o.cancel = &cancel;
  o.timeoutMs = 60000;
  std::thread stopper([&] {
    WaitUntil([&] { return fs::exists(running); }, 30.0);
    cancelAt = Clock::now();
    cancel = true;
  });
  const auto r = process::Run(
      {"/bin/sh", "-c", "touch \"$1\" && exec /bin/sleep 60", "sh", running.string()}, o);
  const auto ended = Clock::now();
  stopper.join();
  EXPECT_TRUE(fs::exists(running)) << "the child never ran";
  EXPECT_EQ(r.status, RunStatus::Cancelled);
  EXPECT_LT(ended - cancelAt, std::chrono::seconds(20));

  // A flag already set ends the child at once.
  const auto again = process::Run({"/bin/sleep", "60"}, o);
  EXPECT_EQ(again.status, RunStatus::Cancelled);
}

// The tests that look for processes in /proc meet processes that end while they are read.
TEST(ProcessFiles, AProcessThatEndsWhileItsFileIsOpenReadsAsNothing) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
  EXPECT_FALSE(testsupport::ReadProcessFile(cmdline).empty());
  const int opened = ::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(testsupport::ReadProcessFile(opened), "");  // ESRCH, not an exception
  EXPECT_EQ(testsupport::ReadProcessFile(cmdline), "");
}

TEST(Process, DetachedProgramRunsOnItsOwn) {
  TempFolder dir;
  const auto marker = dir.path() / "started";
  int pid = 0;
  ASSERT_TRUE(process::StartDetached(
      {"/bin/sh", "-c", "echo \"$1\" > \"$2\"", "sh", "-x y", marker.string()}, &pid));
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 30.0));
  std::string line;
  std::getline(std::ifstream(marker), line);
  EXPECT_EQ(line, "-x y");
}

TEST(Process, FindToolPrefersTheProgramToolsFolderThenPath) {
  TempFolder program, pathDir;
  const auto exec = fs::perms::owner_all;
  const auto plain = fs::perms::owner_read | fs::perms::owner_write;
  pathDir.WriteFile("ffprobe", "#!/bin/sh\n", exec);
  pathDir.WriteFile("ffmpeg", "#!/bin/sh\n", exec);
  program.WriteFile("tools/ffprobe", "#!/bin/sh\n", exec);
  program.WriteFile("tools/ffmpeg", "not executable", plain);
  fs::create_directories(program.path() / "tools" / "vad");

  const ScopedEnv path("PATH", "relative/bin::" + pathDir.path().string() + "/");
  const std::wstring folder = program.path().wstring();

  struct Case {
    std::wstring folder, name, expected;
  } cases[] = {
      {folder, L"ffprobe", (program.path() / "tools/ffprobe").wstring()},
      {folder, L"ffmpeg", (pathDir.path() / "ffmpeg").wstring()},  // tools/ copy not executable
      {L"", L"ffprobe", (pathDir.path() / "ffprobe").wstring()},
      {folder, L"vad", L""},  // a folder is no tool
      {folder, L"missing", L""},
      {folder, L"../tools/ffprobe", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(process::FindToolIn(c.folder, c.name), c.expected)
        << std::string(c.name.begin(), c.name.end());

  // FindTool reads the running program's folder.
  const std::wstring savedFolder = g_programFolder;
  g_programFolder = folder;
  EXPECT_EQ(process::FindTool(L"ffprobe"), (program.path() / "tools/ffprobe").wstring());
  g_programFolder.clear();
  EXPECT_EQ(process::FindTool(L"ffprobe"), (pathDir.path() / "ffprobe").wstring());
  g_programFolder = savedFolder;
}
