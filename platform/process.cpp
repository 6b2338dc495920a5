#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/text.h"
#include "platform/thread.h"

extern char** environ;

// The program folder lives in the foundation layer above this one; it is read through a weak
// reference so this layer does not depend on that one (unset it reads as empty).
extern std::wstring g_programFolder __attribute__((weak));

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancelPollMs = 20;  // how often a cancel flag is looked at
constexpr int kExitPollMs = 10;    // exit checks when the kernel offers no pidfd

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  void reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The spawn attributes and file actions, released together.
class SpawnPlan {
 public:
  SpawnPlan() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }

  // stdoutFd/stderrFd: the pipe ends to use, or -1 for /dev/null.
  void Setup(int stdoutFd, int stderrFd, bool newSession) {
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    RouteOutput(1, stdoutFd);
    RouteOutput(2, stderrFd);
    // No descriptor of ours (another run's pipe, a socket) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) {
      flags |= POSIX_SPAWN_SETSID;
    } else {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr_, 0);
    }
    posix_spawnattr_setflags(&attr_, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // Dispositions the program may have set to "ignore" would be inherited otherwise.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
      sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
  }

  // Returns 0 or the errno of the failed start.
  int Spawn(const std::vector<std::string>& argv, pid_t* pid) {
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const bool searchPath = argv[0].find('/') == std::string::npos;
    return searchPath ? posix_spawnp(pid, args[0], &actions_, &attr_, args.data(), environ)
                      : posix_spawn(pid, args[0], &actions_, &attr_, args.data(), environ);
  }

 private:
  void RouteOutput(int target, int fd) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&actions_, fd, target);
    else
      posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// The process groups of the tools running now, for the crash handler (0: a free slot).
constexpr size_t kToolSlots = 64;
std::atomic<pid_t> g_runningTools[kToolSlots];

void RememberRunningTool(pid_t pid) {
  for (auto& slot : g_runningTools) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return;
  }
}

void ForgetRunningTool(pid_t pid) {
  for (auto& slot : g_runningTools) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

// Where argv[0] may be: itself when it holds a "/", else each folder of PATH in turn (as
// execvp looks), worked out before the fork so the child only makes system calls.
std::vector<std::string> ProgramCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(begin, end - begin);
    candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
    begin = end + 1;
  }
  return candidates;
}

void CloseFrom(int first, int last) {
  if (first <= last) ::syscall(SYS_close_range, first, last, 0);
}

// Starts a tool the caller waits for: in a process group of its own, input from /dev/null,
// output to the given pipe ends (-1: /dev/null), no other descriptor of ours, and a parent-death
// signal, so the tool ends with this program even when the program is killed. (The signal
// follows the starting thread; Run keeps that thread waiting while the tool runs.) Returns 0
// or the errno of the failed start.
int SpawnWaited(const std::vector<std::string>& argv, int stdoutFd, int stderrFd, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  const std::vector<std::string> candidates = ProgramCandidates(argv[0]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];  // the child's errno when it could not start the program
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();

  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on. A handler of ours must not run in the child.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL)
        ::sigaction(sig, &byDefault, nullptr);  // ignored ones too: tools expect the defaults
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program ended already
    ::setpgid(0, 0);
    int error = 0;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1) < 0 ||
        ::dup2(stderrFd >= 0 ? stderrFd : null, 2) < 0)
      error = errno;
    CloseFrom(3, report[1] - 1);
    CloseFrom(report[1] + 1, ~0U >> 1);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (error == 0) {
      bool denied = false;
      for (const auto& candidate : candidates) {
        ::execve(candidate.c_str(), args.data(), environ);
        if (errno == EACCES) denied = true;
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) break;
      }
      error = denied && errno != ENOEXEC ? EACCES : errno;
    }
    while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int forkError = child < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return forkError;
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error ? error : ECHILD;
  }
  *pid = child;
  return 0;
}

// One captured stream: the read end of its pipe and what has been kept of it.
struct Capture {
  FileDescriptor fd;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  size_t cap = 0;

  bool open() const { return fd.get() >= 0; }

  // Reads what is available now; closes the pipe at its end.
  void ReadAvailable() {
    char buffer[65536];
    while (open()) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        const size_t room = text->size() < cap ? cap - text->size() : 0;
        const size_t keep = std::min(room, static_cast<size_t>(n));
        text->append(buffer, keep);
        if (keep < static_cast<size_t>(n)) *truncated = true;
      } else if (n == 0) {
        fd.Close();
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      } else {
        fd.Close();
      }
    }
  }
};

bool MakePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return true;
}

// True once the child has ended; it stays a zombie (so its process group id stays reserved)
// until it is reaped.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;  // not our child any more: nothing to wait for
  }
  return info.si_pid == pid;
}

void Reap(pid_t pid, RunResult& result) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    if (result.status == RunStatus::StartFailed) result.status = RunStatus::Exited;
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    if (result.status == RunStatus::StartFailed) result.status = RunStatus::Signaled;
  }
}

int MillisecondsUntil(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms + 1, 1 << 30));
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  Capture captures[2];
  FileDescriptor writeEnds[2];
  const Output modes[2] = {options.stdoutMode, options.stderrMode};
  std::string* texts[2] = {&result.out, &result.err};
  bool* truncated[2] = {&result.outTruncated, &result.errTruncated};
  for (int i = 0; i < 2; ++i) {
    if (modes[i] != Output::Capture) continue;
    if (!MakePipe(captures[i].fd, writeEnds[i])) {
      result.error = errno;
      return result;
    }
    captures[i].text = texts[i];
    captures[i].truncated = truncated[i];
    captures[i].cap = options.outputCap;
  }

  pid_t pid = -1;
  {
    const int rc = SpawnWaited(argv, writeEnds[0].get(), writeEnds[1].get(), &pid);
    writeEnds[0].Close();
    writeEnds[1].Close();
    if (rc != 0) {
      result.error = rc;
      return result;
    }
  }
  RememberRunningTool(pid);

  // A pidfd wakes the wait the moment the child ends; older kernels fall back to polling.
  FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const auto start = Clock::now();
  const bool limited = options.timeoutMs >= 0;
  const auto deadline = start + std::chrono::milliseconds(limited ? options.timeoutMs : 0);
  bool ending = false;  // SIGTERM sent
  bool killed = false;  // SIGKILL sent
  Clock::time_point killAt;

  for (;;) {
    if (HasEnded(pid)) break;

    if (!ending) {
      RunStatus reason = RunStatus::StartFailed;
      if (options.cancel && options.cancel->load())
        reason = RunStatus::Cancelled;
      else if (limited && Clock::now() >= deadline)
        reason = RunStatus::TimedOut;
      if (reason != RunStatus::StartFailed) {
        result.status = reason;
        ::kill(-pid, SIGTERM);
        ending = true;
        killAt = Clock::now() + std::chrono::milliseconds(std::max(0, options.termGraceMs));
      }
    }
    if (ending && !killed && Clock::now() >= killAt) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }

    pollfd fds[3];
    int count = 0;
    int captureIndex[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (!captures[i].open()) continue;
      captureIndex[i] = count;
      fds[count++] = {captures[i].fd.get(), POLLIN, 0};
    }
    if (pidfd.get() >= 0) fds[count++] = {pidfd.get(), POLLIN, 0};

    int wait = -1;
    auto shorten = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    if (pidfd.get() < 0) shorten(kExitPollMs);
    if (options.cancel && !ending) shorten(kCancelPollMs);
    if (limited && !ending) shorten(MillisecondsUntil(deadline));
    if (ending && !killed) shorten(MillisecondsUntil(killAt));

    const int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno != EINTR) {
      // Should never happen; avoid spinning, the loop still ends with the child.
      std::this_thread::sleep_for(std::chrono::milliseconds(kExitPollMs));
      continue;
    }
    for (int i = 0; i < 2; ++i)
      if (captureIndex[i] >= 0 && fds[captureIndex[i]].revents) captures[i].ReadAvailable();
  }

  // Whatever the child wrote before it ended is in the pipes now. Descendants that keep a
  // pipe open are not waited for.
  for (auto& c : captures) c.ReadAvailable();
  // The ended child is still a zombie, so its group id is still ours to signal.
  if (ending) ::kill(-pid, SIGKILL);
  ForgetRunningTool(pid);
  Reap(pid, result);
  return result;
}

void EndRunningTools() {
  for (auto& slot : g_runningTools) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
}

bool StartDetached(const std::vector<std::string>& argv, int* pid) {
  return StartDetached(argv, pid, nullptr);
}

bool StartDetached(const std::vector<std::string>& argv, int* pid, int* endHandle) {
  pid_t child = -1;
  SpawnPlan plan;
  plan.Setup(-1, -1, true);
  if (plan.Spawn(argv, &child) != 0) return false;
  if (pid) *pid = child;
  // Taken before the reaper starts, so the pid cannot have been reused yet.
  if (endHandle) *endHandle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  platform::StartThread([child] {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool WaitForDetachedEnd(int endHandle, const std::atomic<bool>* cancel) {
  constexpr int kCancelCheckMs = 50;
  if (endHandle < 0) return true;
  for (;;) {
    if (cancel && cancel->load()) return false;
    pollfd fd{endHandle, POLLIN, 0};
    const int ready = ::poll(&fd, 1, kCancelCheckMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

void CloseDetachedEnd(int endHandle) {
  if (endHandle >= 0) ::close(endHandle);
}

std::wstring FindToolIn(const std::wstring& programFolder, const std::wstring& name) {
  if (name.empty() || name.find(L'/') != std::wstring::npos || name == L"." || name == L"..")
    return {};
  const std::string tool = text::ToPathBytes(name);
  if (!programFolder.empty()) {
    const std::string candidate = text::ToPathBytes(programFolder) + "/tools/" + tool;
    if (IsExecutableFile(candidate)) return text::FromPathBytes(candidate);
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(begin, end - begin);
    begin = end + 1;
    // Relative entries (and the empty one, meaning ".") would depend on the current folder.
    if (dir.empty() || dir[0] != '/') continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string candidate = (dir == "/" ? "" : dir) + "/" + tool;
    if (IsExecutableFile(candidate)) return text::FromPathBytes(candidate);
  }
  return {};
}

std::wstring FindTool(const std::wstring& name) {
  return FindToolIn(&g_programFolder ? g_programFolder : std::wstring(), name);
}

}  // namespace process
