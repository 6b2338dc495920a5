// The program's start-up roads, run as real processes on the test display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProgram = TEST_BINARY_DIR "/app/Orvalen";
const std::string kNoSkinProgram = TEST_BINARY_DIR "/app/OrvalenNoSkin";

std::string RunTool(const std::vector<std::string>& argv) {
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.timeoutMs = 10000;
  return process::Run(argv, options).out;
}

struct WindowInfo {
  std::string id, name;
  int width = 0, height = 0;
  bool viewable = false;
};

// The ids of the process's windows, one a line. xdotool walks every window of the display and
// gives up (an X error) when another test's window closes under the walk: that walk says
// nothing about this process's windows, so it is taken again.
std::string WindowIdsOf(pid_t pid) {
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.stderrMode = process::Output::Capture;
  options.timeoutMs = 10000;
  process::RunResult walk;
  for (int attempt = 0; attempt < 20; ++attempt) {
    walk = process::Run({"xdotool", "search", "--pid", std::to_string(pid)}, options);
    if (walk.err.find("X Error") == std::string::npos) break;
  }
  return walk.out;
}

std::vector<WindowInfo> WindowsOf(pid_t pid) {
  std::vector<WindowInfo> result;
  std::istringstream ids(WindowIdsOf(pid));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    WindowInfo w;
    w.id = id;
    w.name = RunTool({"xdotool", "getwindowname", id});
    while (!w.name.empty() && w.name.back() == '\n') w.name.pop_back();
    std::istringstream info(RunTool({"xwininfo", "-id", id}));
    for (std::string line; std::getline(info, line);) {
      if (line.find("Width:") != std::string::npos)
        w.width = std::stoi(line.substr(line.find(':') + 1));
      if (line.find("Height:") != std::string::npos)
        w.height = std::stoi(line.substr(line.find(':') + 1));
      if (line.find("IsViewable") != std::string::npos) w.viewable = true;
    }
    result.push_back(w);
  }
  return result;
}

std::optional<WindowInfo> WaitForViewableWindow(pid_t pid, int ms = 30000) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    for (auto& w : WindowsOf(pid))
      if (w.viewable && w.width > 50) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// A started program, ended (if still running) when the test ends.
class Program {
 public:
  explicit Program(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The wait status once it ended within ms, else nullopt.
  std::optional<int> Wait(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Presses Enter in a window (a message box). Key presses go to the focused window, so tests
// that press keys take turns on the shared display.
void PressEnter(const WindowInfo& w) {
  int lock = open("/tmp/qelat-test-display-focus.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  RunTool({"xdotool", "windowfocus", "--sync", w.id});
  // xdotool has ended once the server has taken the key, which then belongs to the window that
  // had the focus: the focus may go elsewhere now.
  RunTool({"xdotool", "key", "Return"});
  if (lock >= 0) close(lock);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasAccessibility() {
  return getenv("DBUS_SESSION_BUS_ADDRESS") &&
         process::Run({"/usr/bin/python3", "-c", "import pyatspi"}).ExitedWith(0);
}

// Answers the program's message box: its button through accessibility when the session has
// it (no keyboard focus involved), else Enter on the focused box.
int ExitCodeAfterAnswer(Program& program, const WindowInfo& box) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (HasAccessibility())
      RunTool({"/usr/bin/python3", TEST_SOURCE_DIR "/tests/app/atspi_press.py",
               std::to_string(program.pid())});
    else
      PressEnter(box);
    if (auto status = program.Wait(10000)) return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1000;
  }
  return -2000;
}

// The start stops at the fatal-error box, with no main window, and the program exits with 0
// once the box is answered.
void ExpectStartUpErrorBoxOnly(Program& program) {
  auto box = WaitForViewableWindow(program.pid());
  ASSERT_TRUE(box) << "no error box";
  EXPECT_EQ(box->name, "严重错误");
  int viewable = 0;
  for (auto& w : WindowsOf(program.pid())) viewable += w.viewable;
  EXPECT_EQ(viewable, 1);  // the box only
  EXPECT_EQ(ExitCodeAfterAnswer(program, *box), 0);
}

class AppProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY") || RunTool({"xdpyinfo"}).empty()) GTEST_SKIP() << "no display";
    for (const char* sub : {"home", "run", "config", "data", "cache"})
      fs::create_directories(scratch.file(sub));
    chmod(scratch.file("run").c_str(), 0700);
    env.emplace_back(std::make_unique<ScopedEnv>("HOME", scratch.file("home")));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", scratch.file("run")));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", scratch.file("config")));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", scratch.file("data")));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", scratch.file("cache")));
    env.emplace_back(
        std::make_unique<ScopedEnv>("QELAT_REGISTRY_USER", scratch.file("config/registry")));
    env.emplace_back(std::make_unique<ScopedEnv>("GDK_BACKEND", "x11"));
  }
  std::string DataFile(const std::string& name) {
    return scratch.file("data/QelATConvert/" + name);
  }

  ScratchFolder scratch;
  std::vector<std::unique_ptr<ScopedEnv>> env;
};

}  // namespace

TEST_F(AppProcess, ShowsTheFrameAndASecondStartBringsItBack) {
  Program first({kProgram});
  auto window = WaitForViewableWindow(first.pid());
  ASSERT_TRUE(window) << "no main window";
  EXPECT_EQ(window->width, 720);
  EXPECT_EQ(window->height, 620);

  // Every control is a widget reachable by its name (accessibility bus of the test session).
  if (HasAccessibility()) {
    std::string names;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (names.find("\nbtnClose\n") == std::string::npos && Clock::now() < end) {
      names = "\n" + RunTool({"/usr/bin/python3", TEST_SOURCE_DIR "/tests/app/atspi_names.py",
                              std::to_string(first.pid())});
      if (names.find("\nbtnClose\n") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const char* name :
         {"tabMain", "btnClose", "btnMin", "btnMenu", "btnLogin", "Zorad2Avu", "webSite"})
      EXPECT_NE(names.find(std::string("\n") + name + "\n"), std::string::npos) << name;
  }

  RunTool({"xdotool", "windowunmap", "--sync", window->id});
  Program second({kProgram});
  auto status = second.Wait(30000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(WaitForViewableWindow(first.pid())) << "the first window did not come back";
  EXPECT_TRUE(WindowsOf(second.pid()).empty());

  Program machine({kProgram, "/makemachine"});
  auto machineStatus = machine.Wait(30000);
  ASSERT_TRUE(machineStatus);
  EXPECT_TRUE(WIFEXITED(*machineStatus) && WEXITSTATUS(*machineStatus) == 0);
}

// Two copies started at the same moment never both open windows: one shows, the other exits.
TEST_F(AppProcess, TwoStartsAtTheSameMomentOpenOneWindow) {
  Program first({kProgram});
  Program second({kProgram});
  auto window = WaitForViewableWindow(first.pid());
  if (!window) window = WaitForViewableWindow(second.pid());
  ASSERT_TRUE(window) << "no main window";
  Program* loser = WindowsOf(first.pid()).empty() ? &first : &second;
  Program* winner = loser == &first ? &second : &first;
  auto status = loser->Wait(30000);
  ASSERT_TRUE(status) << "the second copy did not exit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(winner->Wait(0));
  int viewable = 0;
  for (auto& w : WindowsOf(winner->pid())) viewable += w.viewable;
  EXPECT_EQ(viewable, 1);
}

TEST_F(AppProcess, PrevUninstOverARunningWindowAnswersMinusOne) {
  Program main({kProgram});
  ASSERT_TRUE(WaitForViewableWindow(main.pid()));
  Program uninst({kProgram, "/prev-uninst"});
  auto box = WaitForViewableWindow(uninst.pid());
  ASSERT_TRUE(box) << "no message box";
  EXPECT_EQ(ExitCodeAfterAnswer(uninst, *box), 255);
  EXPECT_FALSE(main.Wait(0)) << "the running window must stay";
}

TEST_F(AppProcess, PrevUninstWithoutAWindowStartsTheUninstaller) {
  // The program in a folder of its own, with a stand-in uninstaller beside it.
  std::string folder = scratch.file("prog");
  fs::create_directories(folder);
  fs::copy_file(kProgram, folder + "/Orvalen");
  std::string marker = scratch.file("uninst-ran");
  {
    std::ofstream script(folder + "/uninst");
    script << "#!/bin/sh\npwd > '" << marker << ".tmp'\necho \"$#\" >> '" << marker << ".tmp'\nmv '"
           << marker << ".tmp' '" << marker << "'\n";
  }
  chmod((folder + "/uninst").c_str(), 0755);
  Program program({folder + "/Orvalen", "/prev-uninst"});
  auto status = program.Wait(30000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  auto end = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(marker) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(marker);
  std::string cwd, argc;
  std::getline(in, cwd);
  std::getline(in, argc);
  EXPECT_EQ(fs::canonical(cwd), fs::canonical(folder));  // started in the program folder
  EXPECT_EQ(argc, "0");                                  // without arguments
}

TEST_F(AppProcess, ACrashWritesErrorTmpAndStartsTheCrashMessage) {
  Program program({kProgram});
  ASSERT_TRUE(WaitForViewableWindow(program.pid()));
  kill(program.pid(), SIGSEGV);
  auto status = program.Wait(30000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);

  struct stat st;
  ASSERT_EQ(stat(DataFile("Error.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream dump(DataFile("Error.tmp"));
  std::stringstream text;
  text << dump.rdbuf();
  // The signal came from this test, not from a fault: the dump says so and shows no address.
  EXPECT_NE(text.str().find("cause: SIGSEGV sent by process " + std::to_string(getpid())),
            std::string::npos);
  EXPECT_NE(text.str().find("address: none"), std::string::npos);
  EXPECT_NE(text.str().find("backtrace:"), std::string::npos);
  EXPECT_NE(text.str().find("maps:"), std::string::npos);

  // The message runs in a fresh process of the program; find it by its switch and our HOME.
  pid_t messagePid = -1;
  auto end = Clock::now() + std::chrono::seconds(30);
  while (messagePid < 0 && Clock::now() < end) {
    for (auto& entry : fs::directory_iterator("/proc")) {
      const std::string args = testsupport::ReadProcessFile(entry.path() / "cmdline");
      if (args.find(std::string("/crash-message") + '\0' + "b") == std::string::npos) continue;
      const std::string envText = testsupport::ReadProcessFile(entry.path() / "environ");
      if (envText.find("HOME=" + scratch.file("home")) != std::string::npos) {
        messagePid = std::stoi(entry.path().filename().string());
        break;
      }
    }
    if (messagePid < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(messagePid, 0) << "no crash message process";
  auto box = WaitForViewableWindow(messagePid);
  EXPECT_TRUE(box);
  if (box) EXPECT_EQ(box->name, "except");
  kill(messagePid, SIGKILL);
}

TEST_F(AppProcess, MissingSkinShowsTheErrorBoxWithoutAWindowAndExitsZero) {
  Program program({kNoSkinProgram});
  ExpectStartUpErrorBoxOnly(program);
}

// Damaged language data stops the start with a box, before any request could sign the user
// out: the saved account stays.
TEST_F(AppProcess, TruncatedLanguageDataIsAStartUpErrorAndKeepsTheSavedAccount) {
  const std::string folder = scratch.file("prog");
  fs::create_directories(folder + "/language");
  fs::copy_file(kProgram, folder + "/Orvalen");
  const std::string shipped = TEST_BINARY_DIR "/app/language/cn.dat";
  fs::copy_file(shipped, folder + "/language/cn.dat");
  fs::resize_file(folder + "/language/cn.dat", fs::file_size(shipped) / 3);
  const std::wstring key = L"Software\\QelATConvert";
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, key, L"Account", L"13800138000"));
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, key, L"NickName", L"Nick"));
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, key, L"LoginType", 1));

  Program program({folder + "/Orvalen"});
  ExpectStartUpErrorBoxOnly(program);
  std::wstring account;
  EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, key, L"Account", account));
  EXPECT_EQ(account, L"13800138000");
  EXPECT_NE(ReadAll(DataFile("conver.log")).find("language/cn.dat"), std::string::npos);
}

TEST_F(AppProcess, UninstallWinsOverPrevUninstAndShowsNothing) {
  Program program({kProgram, "/uninstall", "/prev-uninst"});
  auto status = program.Wait(30000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(WindowsOf(program.pid()).empty());
}
