// The crash handler: its per-thread pieces and what a crash leaves behind (in child processes).
#include "app/CrashHandler.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "support/ScratchFolder.h"

namespace {
constexpr size_t kThreads = 16;
constexpr size_t kStackBytes = 64 * 1024;
}  // namespace

// A thread that takes its own crash stack gives it back when it ends (under the address
// sanitizer a kept stack is also reported as a leak when the tests end).
TEST(CrashHandler, ThreadCrashStackIsGivenBackWhenTheThreadEnds) {
  const size_t before = mallinfo2().uordblks;
  for (size_t i = 0; i < kThreads; ++i) {
    std::thread([] {
      InstallThreadCrashStack();
      InstallThreadCrashStack();  // a second call keeps the first stack
      stack_t current{};
      ASSERT_EQ(sigaltstack(nullptr, &current), 0);
      EXPECT_FALSE(current.ss_flags & SS_DISABLE);
      EXPECT_EQ(current.ss_size, kStackBytes);
    }).join();
  }
  EXPECT_LT(mallinfo2().uordblks, before + kStackBytes);
}

namespace {

// Starts body in a child process that has the crash handler, with the dump going to folder
// and the crash message run by /bin/true; returns once the handler is in (the child's id, or
// -1).
pid_t StartWithCrashHandler(const std::string& folder, const std::function<void()>& body) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    InstallErrorPolicy();
    SetCrashMessageProgram("/bin/true");
    SetCrashDumpFolder(text::FromPathBytes(folder));
    if (write(ready[1], "r", 1) != 1) _exit(3);
    body();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return started ? pid : -1;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool IsGoneOrZombie(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

// A stack overflow on a worker thread still reaches the handler (the thread has its own signal
// stack): the dump is written with the faulting address, and the process groups of running
// tools end with the program (here a tool's own child, which the parent-death signal misses).
TEST(CrashHandler, StackOverflowOnAWorkerWritesTheDumpAndEndsRunningTools) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reports stack overflows itself";
#endif
  ScratchFolder folder;
  const std::string pidFile = folder.file("grandchild");
  const pid_t pid = StartWithCrashHandler(folder.path(), [&] {
    platform::StartThread([&] {
      process::Run({"/bin/sh", "-c", "sleep 60 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait",
                    "sh", pidFile});
    }).detach();
    WaitUntil([&] { return std::filesystem::exists(pidFile); }, std::chrono::seconds(30));
    platform::StartThread([] { Recurse(0); }).join();
  });
  ASSERT_GT(pid, 0);
  const int status = WaitStatus(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

  const std::string dump = ReadFileBytes(folder.file("Error.tmp"));
  EXPECT_NE(dump.find("cause: SIGSEGV\ncode: 11\naddress: 0x"), std::string::npos) << dump;
  EXPECT_NE(dump.find("backtrace:"), std::string::npos);

  const pid_t grandchild = std::atoi(ReadFileBytes(pidFile).c_str());
  ASSERT_GT(grandchild, 0);
  // A third of the minute the tool's child would live on by itself.
  const bool gone = WaitUntil([&] { return IsGoneOrZombie(grandchild); }, std::chrono::seconds(20));
  if (!gone) kill(grandchild, SIGKILL);
  EXPECT_TRUE(gone) << "a running tool's group outlived the crash";
}

// A fault signal that another process sent carries no address: the dump names the sender.
TEST(CrashHandler, ASignalSentByAProcessNamesTheSenderAndNoAddress) {
  ScratchFolder folder;
  const pid_t pid = StartWithCrashHandler(folder.path(), [] {
    for (;;) pause();
  });
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  const int status = WaitStatus(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  const std::string dump = ReadFileBytes(folder.file("Error.tmp"));
  EXPECT_NE(dump.find("cause: SIGSEGV sent by process " + std::to_string(getpid()) +
                      "\ncode: 11\naddress: none\n"),
            std::string::npos)
      << dump;
}

namespace {
void* volatile g_kept;
}  // namespace

// A signal that lands while the thread is inside the allocator (or holds another lock that
// starting a process takes) still ends the program: the handler waits for no lock. Each child
// allocates without pause on its main thread, another thread making the process one that
// locks its allocator; most signals land inside it.
TEST(CrashHandler, ASignalInsideTheAllocatorStillEndsTheProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Its allocator is not the C library's, and each child's freed blocks would be held back.
  GTEST_SKIP() << "the sanitizer brings its own allocator";
#endif
  ScratchFolder folder;
  std::vector<pid_t> children;
  for (int i = 0; i < 12; ++i) {
    const pid_t pid = StartWithCrashHandler(folder.path(), [] {
      std::thread([] {
        for (;;) pause();
      }).detach();
      for (size_t size = 1000;; size = size % 60000 + 1057) {
        g_kept = malloc(size);
        free(g_kept);
      }
    });
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // Time for each to be well inside its loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (pid_t pid : children) kill(pid, SIGSEGV);
  int hung = 0;
  // The handler ends a process in milliseconds; one that waits for a lock never ends.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (pid_t pid : children) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (!WaitUntil([&] { return IsGoneOrZombie(pid); }, std::max(left, {}))) {
      ++hung;
      kill(pid, SIGKILL);
    }
    const int status = WaitStatus(pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  }
  EXPECT_EQ(hung, 0) << "of " << children.size() << " crashed programs never ended";
}

TEST(CrashHandler, MessageTextShowsTheAddressOrTheSender) {
  EXPECT_EQ(CrashMessageTextFromArguments("c0000005", "7f00ab"),
            L"程序发生异常崩溃( code:c0000005 address:7f00ab )");
  EXPECT_EQ(CrashMessageTextFromArguments("b", "sent:4321"),
            L"程序发生异常崩溃( code:b 信号由进程 4321 发送 )");
}
