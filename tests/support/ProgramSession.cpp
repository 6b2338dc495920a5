/*
 * Runs the built program in an isolated environment and steers it through an external Python
 * driver. Prepare sets environment variables in the test process itself, and Launch hands them on
 * to the program through environ, so Prepare has to come first. Drive, and OpenPage on top of it,
 * address the program by pid_, which is -1 while none is running. Failures leave their text in
 * error_. On destruction the program is stopped before the members go: the back end, then the
 * saved variables, then the scratch folder.
 */
#include "support/ProgramSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace testsupport {

namespace {

const std::string kProgram = TEST_BINARY_DIR "/app/Orvalen";
const std::string kRegister = TEST_BINARY_DIR "/app/register-local-account";
const std::string kDriver = TEST_SOURCE_DIR "/tests/integration/drive_window.py";

// Captures both streams, so that callers can put a failed tool's output into error_.
process::RunResult RunCaptured(const std::vector<std::string>& argv, int timeoutMs) {
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.stderrMode = process::Output::Capture;
  options.timeoutMs = timeoutMs;
  return process::Run(argv, options);
}

}  // namespace

ProgramSession::ProgramSession() = default;

ProgramSession::~ProgramSession() { Stop(); }

std::string ProgramSession::MissingPrerequisite() {
  // The cheap environment check comes first, so xdpyinfo is run only when DISPLAY is set at all.
  if (!std::getenv("DISPLAY") || !RunCaptured({"xdpyinfo"}, 10000).ExitedWith(0))
    return "no display";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return "no session bus";
  if (!RunCaptured({"/usr/bin/python3", "-c", "import pyatspi"}, 20000).ExitedWith(0))
    return "no pyatspi";
  return "";
}

bool ProgramSession::Prepare() {
  namespace fs = std::filesystem;
  // The XDG specification wants the runtime folder open to its owner only, hence the mode 0700 set
  // on "run" after it is created.
  for (const char* sub : {"home", "run", "config", "data/QelATConvert", "cache", "out"})
    fs::create_directories(scratch_.file(sub));
  ::chmod(scratch_.file("run").c_str(), 0700);
  ::chmod(scratch_.file("data/QelATConvert").c_str(), 0700);
  // Each ScopedEnv is held in env_, so the variables stay set until the session is destroyed, not
  // just until this method returns.
  env_.emplace_back(std::make_unique<ScopedEnv>("HOME", scratch_.file("home")));
  env_.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", scratch_.file("run")));
  env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", scratch_.file("config")));
  env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", scratch_.file("data")));
  env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", scratch_.file("cache")));
  env_.emplace_back(
      std::make_unique<ScopedEnv>("QELAT_REGISTRY_USER", scratch_.file("config/registry")));
  env_.emplace_back(std::make_unique<ScopedEnv>("GDK_BACKEND", "x11"));
  env_.emplace_back(std::make_unique<ScopedEnv>("GTK_MODULES", "gail:atk-bridge"));
  // Unset rather than given a value: when this variable is set, GTK doesn't load the accessibility
  // bridge the driver depends on.
  env_.emplace_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", nullptr));
  // A GTK critical ends the program at once, so the driver fails on it.
  env_.emplace_back(std::make_unique<ScopedEnv>("G_DEBUG", "fatal-criticals"));

  server_ = std::make_unique<BackendServer>();
  if (!server_->running()) {
    error_ = "back end: " + server_->error();
    return false;
  }
  const std::string data = scratch_.file("data/QelATConvert");
  if (!server_->WriteServiceIni(data)) {
    error_ = "service.ini not written";
    return false;
  }
  // Set before config.ini is written, because SavePath in that file is taken from it.
  output_ = scratch_.file("out");
  WriteFileBytes(data + "/config.ini", "[General]\r\nSavePath=" + output_ + "\r\n");
  auto reg =
      RunCaptured({kRegister, server_->stateFolder() + "/backend.log", "13800138000"}, 60000);
  if (!reg.ExitedWith(0)) {
    error_ = "register-local-account: " + reg.out + reg.err;
    return false;
  }
  return true;
}

bool ProgramSession::Launch() {
  std::vector<std::string> argv{kProgram};
  // posix_spawn wants a null-terminated array of mutable pointers. They point into the strings of
  // argv, which therefore has to outlive the call.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The program's own output goes to a log in the scratch folder, shown when the driver fails.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = scratch_.file("program.log");
  // Opened for appending, so a second Launch in the same session adds to the log of the first.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added: stderr is copied from stdout only after stdout
  // points at the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // pid_ has no defined value after a failed spawn, and the other methods take a positive one
    // for a running program.
    pid_ = -1;
    error_ = "the program did not start";
    return false;
  }
  std::string out;
  // A failure from here on leaves the program running with pid_ set, so Stop or the destructor
  // still ends it.
  if (!Drive({"wait", "Zorad2Avu"}, &out, 60000)) return false;
  // A signed-in user's account is checked at start, with the user controls disabled, and the
  // window turns the file and record buttons away meanwhile (with a toast): the session starts
  // once that check has ended, as a user waits for it, or once the update window, which keeps
  // the main window disabled, is up.
  return Drive({"--timeout", "110", "enabled", "userNickname", "btnLogin", "Update"}, &out, 120000);
}

void ProgramSession::Stop() {
  // The guard matters: kill() given 0 or -1 signals a whole set of processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Allows 50 polls of 100 ms, about five seconds, for an orderly end before SIGKILL. The waitpid
  // calls also reap the child, so no zombie is left.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ProgramSession::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS: an exit code of 1
// arrives as 256. With no program running it returns -1 at once.
int ProgramSession::WaitForExit(int ms) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Checks before looking at the clock, so even ms = 0 gets one poll.
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped and its pid may be reused, so a later Stop must not signal it.
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

bool ProgramSession::Drive(const std::vector<std::string>& args, std::string* output,
                           int timeoutMs) {
  std::vector<std::string> argv{"/usr/bin/python3", kDriver, std::to_string(pid_)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = RunCaptured(argv, timeoutMs);
  // Filled before the exit check, so the caller gets the driver's output on failure too.
  if (output) *output = result.out;
  if (!result.ExitedWith(0)) {
    error_ = "driver " + (args.empty() ? std::string() : args[0]) + ": " + result.out + result.err +
             "\nprogram output:\n" + ReadFileBytes(scratch_.file("program.log"));
    const std::string dump = ReadFileBytes(scratch_.file("data/QelATConvert/Error.tmp"));
    // Keeps the dump only up to the first "maps"; without that word find gives npos and the whole
    // dump is kept.
    if (!dump.empty()) error_ += "\ncrash dump:\n" + dump.substr(0, dump.find("maps"));
    return false;
  }
  return true;
}

bool ProgramSession::OpenPage(const std::string& button, const std::string& shown) {
  // A failed click ends the attempt at once, while a page that doesn't appear leads to another
  // click, up to 12 in all. A wait that failed on the way leaves its text in error_ even if a
  // later one succeeds.
  for (int click = 0; click < 12; ++click) {
    if (!Drive({"--timeout", "30", "click", button})) return false;
    if (Drive({"--timeout", "10", "wait", shown})) return true;
  }
  return false;
}

}  // namespace testsupport
