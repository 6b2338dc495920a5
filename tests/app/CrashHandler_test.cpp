// The crash handler's per-thread pieces.
#include "app/CrashHandler.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include <thread>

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
