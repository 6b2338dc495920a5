// One main window per user: the instance lock and the socket a later start talks to.
#include "app/SingleInstance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Turns the main loop until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, FALSE), usleep(1000);
  return done();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { chmod(run_.path().c_str(), 0700); }
  ScratchFolder run_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", run_.path()};
};

}  // namespace

// Clients that connect and say nothing never hold up the window's loop; a later start is still
// answered at once, and the silent ones are dropped after the server's time-out.
TEST_F(SingleInstanceTest, SilentClientsDoNotHoldUpTheWindow) {
  std::atomic<int> shown{0};
  CInstanceServer server([&] { ++shown; });
  ASSERT_TRUE(server.Start());
  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) {
    silent.push_back(Connect(InstanceSocketPath()));
    ASSERT_GE(silent.back(), 0);
  }

  // A 20 ms timer set now fires while the five wait, well before one of them could have held the
  // loop for the two seconds of the server's time-out (as each did when requests were read as
  // they were accepted).
  bool fired = false;
  const auto start = Clock::now();
  g_timeout_add(
      20, [](gpointer f) -> gboolean { return *static_cast<bool*>(f) = true, G_SOURCE_REMOVE; },
      &fired);
  while (!fired) g_main_context_iteration(nullptr, TRUE);
  EXPECT_LT(Clock::now() - start, 650ms);

  // The later start gets its answer (it would give up after the same two seconds).
  std::atomic<int> answered{-1};
  std::thread later([&] { answered = ActivateRunningInstance() ? 1 : 0; });
  EXPECT_TRUE(PumpUntil([&] { return answered >= 0; }, 30s));
  later.join();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(shown, 1);

  // The silent clients are closed once their time is up.
  for (int fd : silent) {
    char byte;
    EXPECT_TRUE(PumpUntil([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }, 30s));
    close(fd);
  }
}

// Two starts at the same moment: exactly one takes the instance; the other asks it to show
// itself and gives up.
TEST_F(SingleInstanceTest, TwoStartsAtOnceClaimOneInstance) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> starts;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(3);  // both wait for the pipe to close
      // The one that lost asks the winner to show itself, however late it comes to it.
      if (!ClaimMainInstance(30000)) _exit(0);
      bool asked = false;
      CInstanceServer server([&] { asked = true; });
      server.Start();
      PumpUntil([&] { return asked; }, 60s);  // holds the instance until the other has asked
      _exit(1);
    }
    starts.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  int winners = 0;
  for (pid_t pid : starts) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status);
  }
  EXPECT_EQ(winners, 1);
  // With both gone the lock is free again (taken by a child: a process keeps it for life).
  const pid_t after = fork();
  ASSERT_GE(after, 0);
  if (after == 0) _exit(ClaimMainInstance(0) ? 0 : 1);
  int status = -1;
  waitpid(after, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
