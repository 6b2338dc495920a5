#include "platform/messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/WindowQuit.h"

namespace {

constexpr UINT WM_TEST = WM_USER + 500;
constexpr UINT WM_OWNED = WM_USER + 501;  // lParam is a heap int the handler frees

std::atomic<int> g_freed{0};
void FreeOwned(WPARAM, LPARAM lParam) {
  delete reinterpret_cast<int*>(lParam);
  ++g_freed;
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    RegisterPayloadDeleter(WM_OWNED, FreeOwned);
    g_freed = 0;
  }
  // Runs the loop until done or 30 s pass.
  bool Pump(const std::function<bool()>& done) { return PumpMessagesUntil(done, 30000); }
};

// Until the UI thread's main loop has something to deliver (without delivering it), at most 30 s.
bool WaitUntilSomethingIsQueued() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!g_main_context_pending(nullptr)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(Messages, PostsFromManyThreadsArriveInEachThreadsOrder) {
  std::vector<std::pair<int, int>> got;  // (thread, sequence)
  HWND hwnd = CreateMessageTarget([&](UINT msg, WPARAM w, LPARAM l, bool&) -> LRESULT {
    if (msg == WM_TEST) got.emplace_back(int(w), int(l));
    return 0;
  });
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([=] {
      for (int i = 0; i < kEach; ++i) PostMessage(hwnd, WM_TEST, t, i);
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(Pump([&] { return got.size() == kThreads * kEach; }));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : got) EXPECT_EQ(i, next[t]++) << "thread " << t;
  DestroyMessageTarget(hwnd);
}

TEST_F(Messages, WorkerSendGetsTheUiThreadsAnswer) {
  std::thread::id handledOn;
  HWND hwnd = CreateMessageTarget([&](UINT msg, WPARAM w, LPARAM, bool&) -> LRESULT {
    handledOn = std::this_thread::get_id();
    return LRESULT(w * 2);
  });
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] { answer = SendMessage(hwnd, WM_TEST, 21, 0); });
  ASSERT_TRUE(Pump([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_EQ(SendMessage(hwnd, WM_TEST, 5, 0), 10);  // on the UI thread: direct call
  DestroyMessageTarget(hwnd);
}

TEST_F(Messages, UndeliverableMessagesFreeTheirPayload) {
  HWND hwnd = CreateMessageTarget([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 1; });
  // Queued posts are freed when their target is destroyed before the loop delivers them.
  PostMessage(hwnd, WM_OWNED, 0, LPARAM(new int(1)));
  PostMessage(hwnd, WM_OWNED, 0, LPARAM(new int(2)));
  DestroyMessageTarget(hwnd);
  EXPECT_EQ(g_freed.load(), 2);
  EXPECT_FALSE(IsWindow(hwnd));

  // Post and send to a gone target: refused at once, payload freed.
  EXPECT_EQ(PostMessage(hwnd, WM_OWNED, 0, LPARAM(new int(3))), 0);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_EQ(SendMessage(hwnd, WM_OWNED, 0, LPARAM(new int(4))), 0);
    returned = true;
  });
  worker.join();  // no pumping: a send to a gone target must not wait for the UI thread
  EXPECT_TRUE(returned);
  EXPECT_EQ(g_freed.load(), 4);
}

TEST_F(Messages, SendIsReleasedWhenTargetIsDestroyedMeanwhile) {
  HWND hwnd = CreateMessageTarget([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 7; });
  std::atomic<bool> queued{false}, returned{false};
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] {
    queued = true;
    answer = SendMessage(hwnd, WM_OWNED, 0, LPARAM(new int(5)));
    returned = true;
  });
  while (!queued) std::this_thread::yield();
  EXPECT_TRUE(WaitUntilSomethingIsQueued()) << "the send never reached the queue";
  EXPECT_FALSE(returned);
  DestroyMessageTarget(hwnd);  // the UI thread never pumped
  worker.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(g_freed.load(), 1);
}

TEST_F(Messages, LoopEndFreesWhatIsStillQueued) {
  HWND hwnd = CreateMessageTarget([](UINT msg, WPARAM, LPARAM l, bool&) -> LRESULT {
    if (msg == WM_TEST) PostQuitMessage(3);
    if (msg == WM_OWNED) FreeOwned(0, l);  // delivered ones are the handler's to free
    return 0;
  });
  PostMessage(hwnd, WM_TEST, 0, 0);
  PostMessage(hwnd, WM_OWNED, 0, LPARAM(new int(6)));
  EXPECT_EQ(RunMessageLoop(), 3);
  EXPECT_EQ(g_freed.load(), 1);
  EXPECT_FALSE(IsQuitRequested());
  DestroyMessageTarget(hwnd);
  EXPECT_EQ(g_freed.load(), 1);  // not freed twice
}

// How the window tests take the quit a closed main window posts: bounded when none comes.
TEST_F(Messages, APostedQuitIsTakenAndAMissingOneIsNotWaitedForForever) {
  EXPECT_FALSE(TakePostedQuit(100));
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most often while it waits
    PostQuitMessage(0);
  });
  EXPECT_TRUE(TakePostedQuit(30000));
  poster.join();
  EXPECT_FALSE(IsQuitRequested());  // the next loop runs until its own quit
}

TEST_F(Messages, TimersRepeatRestartAndStop) {
  std::vector<UINT_PTR> fired;
  HWND hwnd = CreateMessageTarget([&](UINT msg, WPARAM w, LPARAM, bool&) -> LRESULT {
    if (msg == WM_TIMER) fired.push_back(w);
    return 0;
  });
  // A timer that no longer fires: proven by a 50 ms timer of another target set after its last
  // firing, since the main loop runs a timer that is due no later than one that is due after it.
  bool markerFired = false;
  HWND marker = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg == WM_TIMER) markerFired = true;
    return 0;
  });
  auto outliveOnePeriod = [&] {
    markerFired = false;
    SetTimer(marker, 1, 50);
    const bool passed = Pump([&] { return markerFired; });
    KillTimer(marker, 1);
    return passed;
  };
  EXPECT_EQ(SetTimer(hwnd, 10, 10), 10u);
  ASSERT_TRUE(Pump([&] { return fired.size() >= 3; }));
  EXPECT_EQ(fired[0], 10u);
  EXPECT_TRUE(KillTimer(hwnd, 10));
  EXPECT_FALSE(KillTimer(hwnd, 10));
  size_t after = fired.size();
  ASSERT_TRUE(outliveOnePeriod());
  EXPECT_EQ(fired.size(), after);

  // Setting an existing id restarts it with the new period instead of adding a second timer.
  fired.clear();
  SetTimer(hwnd, 11, 1000);
  SetTimer(hwnd, 11, 10);
  ASSERT_TRUE(Pump([&] { return fired.size() >= 2; }));
  // A destroyed target's timers stop.
  DestroyMessageTarget(hwnd);
  after = fired.size();
  ASSERT_TRUE(outliveOnePeriod());
  EXPECT_EQ(fired.size(), after);
  EXPECT_EQ(SetTimer(hwnd, 12, 10), 0u);
  DestroyMessageTarget(marker);
}

TEST_F(Messages, UiThreadWaitingForAWorkerThatSendsDoesNotDeadlock) {
  int progress = 0;
  HWND hwnd = CreateMessageTarget([&](UINT msg, WPARAM w, LPARAM, bool&) -> LRESULT {
    progress = int(w);
    return 1;
  });
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 1; i <= 20; ++i) SendMessage(hwnd, WM_TEST, i, 0);
    RunOnUiThread([&] { progress += 100; });
    finished = true;
  });
  // The UI thread waits for the worker the way a shutdown or a modal wait does.
  ASSERT_TRUE(Pump([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(progress, 120);
  DestroyMessageTarget(hwnd);
}

TEST_F(Messages, HandlerMayRunANestedWaitThatKeepsMessagesFlowing) {
  std::vector<int> order;
  HWND hwnd = CreateMessageTarget([&](UINT msg, WPARAM w, LPARAM, bool&) -> LRESULT {
    order.push_back(int(w));
    if (w == 1)  // like a modal box inside a handler
      PumpMessagesUntil([&] { return order.size() == 3; }, 30000);
    return 0;
  });
  PostMessage(hwnd, WM_TEST, 1, 0);
  PostMessage(hwnd, WM_TEST, 2, 0);
  PostMessage(hwnd, WM_TEST, 3, 0);
  ASSERT_TRUE(Pump([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  DestroyMessageTarget(hwnd);
}

TEST_F(Messages, PumpTimesOutWithTheConditionsValue) {
  EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 30));
  EXPECT_TRUE(PumpMessagesUntil([] { return true; }, 0));
}

}  // namespace
