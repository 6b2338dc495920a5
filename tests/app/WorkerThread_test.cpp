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
