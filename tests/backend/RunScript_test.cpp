// scripts/run.sh and the back end it starts, driven on free ports and a private folder with a
// stand-in for the program: a second run uses the running back end, which lives until the last
// run ends, and the log stays text; a port that something else holds stops the run, naming it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"

using testsupport::BackendServer;

namespace {

// A loopback socket on a free port; listening when asked.
int BoundSocket(bool listening, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd, 1) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int FreePort() {
  int port = 0;
  const int fd = BoundSocket(false, port);
  if (fd >= 0) close(fd);
  return port;
}

bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Running and not a zombie.
bool Alive(pid_t pid) {
  std::error_code ec;
  return !std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).empty();
}

template <class Condition>
bool WaitFor(Condition condition, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The back ends running with the state folder inside the folder.
std::vector<pid_t> BackEndsIn(const std::string& folder) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = testsupport::ReadProcessFile(entry.path().string() + "/cmdline");
    if (command.rfind(BackendServer::Executable() + '\0', 0) == 0 &&
        command.find(folder + "/backend-state") != std::string::npos && Alive(std::stoi(name)))
      pids.push_back(std::stoi(name));
  }
  return pids;
}

class RunScriptTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : BackEndsIn(folder_.path())) kill(pid, SIGTERM);  // after a failure
  }

  // Runs scripts/run.sh with a program that marks its start in the folder ("started-NAME") and
  // runs until "stop-NAME" appears there (or "true" for an empty name); on the test's ports
  // unless others are given.
  process::RunResult Run(const std::string& name, int httpPort = 0, int httpsPort = 0) const {
    const std::string program =
        name.empty() ? "true"
                     : "touch '" + folder_.file("started-" + name) + "'; while [ ! -e '" +
                           folder_.file("stop-" + name) + "' ]; do sleep 0.05; done";
    process::RunOptions options;
    options.stdoutMode = options.stderrMode = process::Output::Capture;
    options.timeoutMs = 120000;
    return process::Run(
        {"env", "RUN_BUILD_DIR=" + std::string(TEST_BINARY_DIR),
         "RUN_BACKEND_DIR=" + folder_.path(),
         "RUN_HTTP_PORT=" + std::to_string(httpPort ? httpPort : httpPort_),
         "RUN_HTTPS_PORT=" + std::to_string(httpsPort ? httpsPort : httpsPort_),
         "RUN_PROGRAM=/bin/sh", std::string(TEST_SOURCE_DIR) + "/scripts/run.sh", "-c", program},
        options);
  }
  bool Started(const std::string& name) const {
    return WaitFor([&] { return std::filesystem::exists(folder_.file("started-" + name)); });
  }
  void Stop(const std::string& name) const { WriteFileBytes(folder_.file("stop-" + name), ""); }

  ScratchFolder folder_;
  int httpPort_ = FreePort(), httpsPort_ = FreePort();
};

TEST_F(RunScriptTest, ASecondRunUsesTheRunningBackEndUntilTheLastRunEnds) {
  process::RunResult first, second;
  std::thread one([&] { first = Run("1"); });
  if (!Started("1")) Stop("1");  // then the run's own error shows below
  std::thread two([&] { second = Run("2"); });
  const bool secondStarted = Started("2");
  const std::vector<pid_t> backEnds = BackEndsIn(folder_.path());
  Stop("1");
  one.join();
  EXPECT_TRUE(first.ExitedWith(0)) << first.out << first.err;
  // The first run has ended; the back end it started still serves the second.
  EXPECT_EQ(backEnds.size(), 1u);
  const pid_t backEnd = backEnds.empty() ? 0 : backEnds[0];
  EXPECT_TRUE(backEnd && Alive(backEnd));
  EXPECT_TRUE(Answers(httpsPort_));
  Stop("2");
  two.join();
  EXPECT_TRUE(second.ExitedWith(0)) << second.out << second.err;
  EXPECT_TRUE(secondStarted) << "the second run did not start its program";
  EXPECT_NE(second.out.find("using the back end already running"), std::string::npos)
      << second.out << second.err;
  EXPECT_TRUE(WaitFor([&] { return !Alive(backEnd); })) << "the back end goes on";

  // The log holds both starts' lines as text.
  const std::string log = ReadFileBytes(folder_.file("backend.log"));
  EXPECT_EQ(log.find('\0'), std::string::npos);
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  const auto grep = process::Run({"grep", "backend: ready", folder_.file("backend.log")}, options);
  EXPECT_TRUE(grep.ExitedWith(0));
  EXPECT_EQ(grep.out, "backend: ready http=" + std::to_string(httpPort_) +
                          " https=" + std::to_string(httpsPort_) + "\n");
}

// A run on other ports finds the state folder held by the running back end: it stops, naming the
// folder, and leaves that back end serving (and stopping when its own run ends).
TEST_F(RunScriptTest, ARunOnOtherPortsStopsNamingTheStateFolderInUse) {
  process::RunResult first;
  std::thread one([&] { first = Run("1"); });
  if (!Started("1")) Stop("1");
  const std::vector<pid_t> backEnds = BackEndsIn(folder_.path());
  const process::RunResult other = Run("", FreePort(), FreePort());
  EXPECT_TRUE(other.status == process::RunStatus::Exited && other.exitCode != 0)
      << other.out << other.err;
  EXPECT_NE(other.err.find(folder_.path() + "/backend-state is in use"), std::string::npos)
      << other.err;
  EXPECT_EQ(BackEndsIn(folder_.path()), backEnds);
  EXPECT_TRUE(Answers(httpsPort_));
  Stop("1");
  one.join();
  EXPECT_TRUE(first.ExitedWith(0)) << first.out << first.err;
  ASSERT_EQ(backEnds.size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return !Alive(backEnds[0]); }, 15)) << "the back end goes on";
}

TEST_F(RunScriptTest, APortHeldByAnotherProgramStopsTheRunNamingIt) {
  int port = 0;
  const int holder = BoundSocket(true, port);
  ASSERT_GE(holder, 0);
  httpsPort_ = port;
  const process::RunResult run = Run("");
  close(holder);
  EXPECT_TRUE(run.status == process::RunStatus::Exited && run.exitCode != 0);
  EXPECT_NE(run.err.find("port " + std::to_string(port) + ":"), std::string::npos) << run.err;
  EXPECT_TRUE(BackEndsIn(folder_.path()).empty());
}

}  // namespace
