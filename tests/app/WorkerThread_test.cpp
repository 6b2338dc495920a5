#include "app/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/messages.h"

TEST(WorkerThread, OneAtATimeWaitedByItsOwner) {
  InitMessageLayer();
  CWorkerThread worker;
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.Wait(0));

  std::atomic<bool> release{false};
  ASSERT_TRUE(worker.Start([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }));
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(worker.Start([] {}));  // a second start is refused while the first runs
  EXPECT_FALSE(worker.Wait(30));

  // A worker that sends to the UI thread while the UI thread waits is not blocked by the wait.
  HWND target = CreateMessageTarget([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 7; });
  std::atomic<LRESULT> sent{0};
  release = true;
  worker.Wait(-1);
  ASSERT_TRUE(worker.Start([&] { sent = ::SendMessage(target, WM_USER + 1, 0, 0); }));
  EXPECT_TRUE(worker.Wait(30000));
  EXPECT_EQ(sent, 7);
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.Start([] {}));  // an ended thread may be followed by a new one
  EXPECT_TRUE(worker.Wait(30000));
  DestroyMessageTarget(target);
}

// A message handled while the UI thread waits may wait for the same thread again (a window
// closed while its worker posts its own close): the inner wait joins it, the outer one finds it
// joined and returns; neither throws.
TEST(WorkerThread, AWaitInsideAWaitJoinsTheThreadOnce) {
  InitMessageLayer();
  CWorkerThread worker;
  std::atomic<bool> handling{false};
  bool innerEnded = false;
  HWND target = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg != WM_USER + 2) return 0;
    handling = true;
    innerEnded = worker.Wait(-1);
    return 0;
  });
  // The worker ends only once its message is being handled, inside the outer wait.
  ASSERT_TRUE(worker.Start([&] {
    ::PostMessage(target, WM_USER + 2, 0, 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!handling && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }));
  bool outerEnded = false;
  EXPECT_NO_THROW(outerEnded = worker.Wait(-1));
  EXPECT_TRUE(handling);
  EXPECT_TRUE(innerEnded);
  EXPECT_TRUE(outerEnded);
  EXPECT_FALSE(worker.IsStarted());
  DestroyMessageTarget(target);
}
