/*
 * Carries messages and function calls from other threads to the UI thread over GLib's default main
 * context. A caller queues an item under the shared mutex and wakes the context; a custom GLib
 * source then takes one item per dispatch and runs the target's handler or the function. Blocking
 * callers sleep on a Waiter, which is finished when the item is handled or dropped. Timers are
 * GLib sources of their own and call the handler without passing through the queues.
 * InitMessageLayer must run first, since it attaches the queue source and fixes the UI thread.
 * Handlers, queued functions and payload deleters run with the mutex released, so they can call
 * back into this layer.
 */
#include "platform/messages.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

struct Target {
  MessageHandler handler;
};

// A blocking call from a worker: a sent message or a function to run on the UI thread.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;

  void Finish(LRESULT r) {
    std::lock_guard<std::mutex> lock(mutex);
    result = r;
    done = true;
    cv.notify_all();
  }
};

struct QueuedItem {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<Waiter> waiter;  // set for sends and calls
  std::function<void()> call;      // set for RunOnUiThread
};

struct TimerKey {
  HWND hwnd;
  UINT_PTR id;
  // Orders by target, then id, so two targets can each have a timer with id 1.
  bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};

struct TimerEntry {
  guint sourceId = 0;
  uint64_t serial = 0;
};

// Identifies the SetTimer call that a GLib source belongs to. The source owns it and frees it
// through FreeTimerFire.
struct TimerFire {
  HWND hwnd;
  UINT_PTR id;
  uint64_t serial;
};

// The mutex guards every field except the two atomics, which the main loop reads without locking.
struct State {
  std::mutex mutex;
  std::thread::id uiThread;
  bool initialised = false;
  uintptr_t nextHandle = 0x10000;
  std::unordered_map<HWND, std::shared_ptr<Target>> targets;
  std::deque<QueuedItem> sent;  // sends and calls, served before posts
  std::deque<QueuedItem> posted;
  std::unordered_map<UINT, void (*)(WPARAM, LPARAM)> deleters;
  std::map<TimerKey, TimerEntry> timers;
  uint64_t nextTimerSerial = 1;
  GSource* queueSource = nullptr;
  std::atomic<bool> quitRequested{false};
  std::atomic<int> quitCode{0};
};

State& S() {
  static State* state = new State;  // never destroyed: workers may outlive static clean-up
  return *state;
}

GMainContext* UiContext() { return g_main_context_default(); }

// Looks the deleter up under the lock but calls it after release, because the mutex is not
// recursive and a deleter may use this layer. A message with no registered deleter is simply
// forgotten.
void FreePayload(UINT msg, WPARAM wParam, LPARAM lParam) {
  void (*deleter)(WPARAM, LPARAM) = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().deleters.find(msg);
    if (it != S().deleters.end()) deleter = it->second;
  }
  if (deleter) deleter(wParam, lParam);
}

std::shared_ptr<Target> FindTarget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().targets.find(hwnd);
  return it == S().targets.end() ? nullptr : it->second;
}

// The caller's shared pointer keeps the handler alive even if it destroys its own target while
// running. The payload is not freed here: once delivered, it is the handler's concern.
LRESULT Deliver(const std::shared_ptr<Target>& target, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = true;
  return target->handler ? target->handler(msg, wParam, lParam, handled) : 0;
}

// Drops every queued item for which pred holds: payloads freed, waiting workers released.
template <class Pred>
void DropQueued(Pred pred) {
  // Matching items are moved out under the lock and settled after it, since FreePayload takes the
  // same mutex. The items kept stay in their order.
  std::deque<QueuedItem> dropped;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto* queue : {&S().sent, &S().posted}) {
      std::deque<QueuedItem> kept;
      for (auto& item : *queue) (pred(item) ? dropped : kept).push_back(std::move(item));
      queue->swap(kept);
    }
  }
  for (auto& item : dropped) {
    if (!item.call) FreePayload(item.msg, item.wParam, item.lParam);
    if (item.waiter) item.waiter->Finish(0);
  }
}

// The posted queue is looked at only when the sent queue is empty, so a blocked sender overtakes
// earlier posts.
bool PopNext(QueuedItem& out) {
  std::lock_guard<std::mutex> lock(S().mutex);
  for (auto* queue : {&S().sent, &S().posted}) {
    if (!queue->empty()) {
      out = std::move(queue->front());
      queue->pop_front();
      return true;
    }
  }
  return false;
}

bool HasQueued() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return !S().sent.empty() || !S().posted.empty();
}

// One item per dispatch, so a handler that runs a nested loop lets the rest flow.
void DispatchOne() {
  QueuedItem item;
  if (!PopNext(item)) return;
  if (item.call) {
    item.call();
    item.waiter->Finish(0);
    return;
  }
  // The lock was released after the pop, so the target is looked up again; if it is gone, the
  // payload is freed and a waiting sender gets 0.
  auto target = FindTarget(item.hwnd);
  if (!target) {
    FreePayload(item.msg, item.wParam, item.lParam);
    if (item.waiter) item.waiter->Finish(0);
    return;
  }
  LRESULT r = Deliver(target, item.msg, item.wParam, item.lParam);
  if (item.waiter) item.waiter->Finish(r);
}

// A timeout of -1 sets no limit on the poll, so an idle loop sleeps until Wake or another source
// ends it.
gboolean QueuePrepare(GSource*, gint* timeout) {
  *timeout = -1;
  return HasQueued();
}
gboolean QueueCheck(GSource*) { return HasQueued(); }
gboolean QueueDispatch(GSource*, GSourceFunc, gpointer) {
  DispatchOne();
  return G_SOURCE_CONTINUE;
}
GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

void Wake() { g_main_context_wakeup(UiContext()); }

// Checks the target and adds the item under one lock, so a target being destroyed either refuses
// the item or finds it in the queue to drop. A null target passes, which RunOnUiThread relies on.
// On false the payload still belongs to the caller.
bool Enqueue(QueuedItem item, bool isSend) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (item.hwnd && !S().targets.count(item.hwnd)) return false;
    (isSend ? S().sent : S().posted).push_back(std::move(item));
  }
  Wake();
  return true;
}

void WaitFor(const std::shared_ptr<Waiter>& waiter) {
  std::unique_lock<std::mutex> lock(waiter->mutex);
  // The predicate covers a result that arrived before the wait began, as well as spurious
  // wake-ups.
  waiter->cv.wait(lock, [&] { return waiter->done; });
}

gboolean TimerFired(gpointer data) {
  auto* fire = static_cast<TimerFire*>(data);
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().timers.find({fire->hwnd, fire->id});
    // A restarted timer has a newer serial: if it went from 1 to 2, a late firing of the old
    // source still carries 1, delivers nothing and removes itself.
    if (it == S().timers.end() || it->second.serial != fire->serial) return G_SOURCE_REMOVE;
  }
  if (auto target = FindTarget(fire->hwnd)) Deliver(target, WM_TIMER, fire->id, 0);
  return G_SOURCE_CONTINUE;
}

void FreeTimerFire(gpointer data) { delete static_cast<TimerFire*>(data); }

}  // namespace

void InitMessageLayer() {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (S().initialised) return;
  S().initialised = true;
  S().uiThread = std::this_thread::get_id();
  GSource* source = g_source_new(&g_queueFuncs, sizeof(GSource));
  // GLib does not dispatch a source again while it is being dispatched unless this is set; without
  // it, a nested loop inside a handler would receive no queued messages.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_name(source, "window messages");
  g_source_attach(source, UiContext());
  S().queueSource = source;
}

// False on every thread until InitMessageLayer has run, so an earlier RunOnUiThread queues its
// function and waits for a loop.
bool IsUiThread() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().initialised && S().uiThread == std::this_thread::get_id();
}

HWND CreateMessageTarget(MessageHandler handler) {
  InitMessageLayer();
  std::lock_guard<std::mutex> lock(S().mutex);
  HWND hwnd = reinterpret_cast<HWND>(S().nextHandle);
  S().nextHandle += 0x10;  // handles are never reused
  S().targets[hwnd] = std::make_shared<Target>(Target{std::move(handler)});
  return hwnd;
}

void DestroyMessageTarget(HWND hwnd) {
  std::vector<guint> timerSources;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // The target goes first, so nothing new can be queued for it while its timers and waiting
    // items are cleared. Destroying it twice does nothing.
    if (!S().targets.erase(hwnd)) return;
    for (auto it = S().timers.begin(); it != S().timers.end();) {
      if (it->first.hwnd == hwnd) {
        timerSources.push_back(it->second.sourceId);
        it = S().timers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (guint id : timerSources) {
    if (GSource* s = g_main_context_find_source_by_id(UiContext(), id)) g_source_destroy(s);
  }
  DropQueued([hwnd](const QueuedItem& item) { return !item.call && item.hwnd == hwnd; });
}

bool IsWindow(HWND hwnd) {
  if (!hwnd) return false;
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().targets.count(hwnd) != 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Takes over the payload in every case: whatever cannot be queued is freed here, so the caller
  // must not free it after a 0.
  if (!hwnd || !Enqueue(QueuedItem{hwnd, msg, wParam, lParam, nullptr, {}}, false)) {
    FreePayload(msg, wParam, lParam);
    return 0;
  }
  return 1;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A direct call runs ahead of anything queued. Queuing it would leave the UI thread waiting for
  // itself.
  if (IsUiThread()) {
    auto target = FindTarget(hwnd);
    if (!target) {
      FreePayload(msg, wParam, lParam);
      return 0;
    }
    return Deliver(target, msg, wParam, lParam);
  }
  auto waiter = std::make_shared<Waiter>();
  if (!hwnd || !Enqueue(QueuedItem{hwnd, msg, wParam, lParam, waiter, {}}, true)) {
    FreePayload(msg, wParam, lParam);
    return 0;
  }
  WaitFor(waiter);  // released with 0 when the target is destroyed first
  return waiter->result;
}

void RegisterPayloadDeleter(UINT msg, void (*deleter)(WPARAM wParam, LPARAM lParam)) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (deleter)
    S().deleters[msg] = deleter;
  else
    S().deleters.erase(msg);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  guint oldSource = 0;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().targets.count(hwnd)) return 0;
    auto& entry = S().timers[{hwnd, id}];
    oldSource = entry.sourceId;
    // The new serial outdates the previous source at once, before that source is destroyed below.
    entry.serial = S().nextTimerSerial++;
    GSource* source = g_timeout_source_new(elapseMs ? elapseMs : 1);
    g_source_set_callback(source, TimerFired, new TimerFire{hwnd, id, entry.serial}, FreeTimerFire);
    entry.sourceId = g_source_attach(source, UiContext());
    // The context holds its own reference after the attach, so the source lives until it is
    // destroyed or removes itself.
    g_source_unref(source);
  }
  if (oldSource) {
    if (GSource* s = g_main_context_find_source_by_id(UiContext(), oldSource)) g_source_destroy(s);
  }
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  guint sourceId = 0;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().timers.find({hwnd, id});
    if (it == S().timers.end()) return 0;
    sourceId = it->second.sourceId;
    // With the entry gone, TimerFired finds no match, and as WM_TIMER is never queued by timers,
    // no old tick is left waiting.
    S().timers.erase(it);
  }
  if (GSource* s = g_main_context_find_source_by_id(UiContext(), sourceId)) g_source_destroy(s);
  return 1;
}

void RunOnUiThread(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  Enqueue(QueuedItem{nullptr, 0, 0, 0, waiter, fn}, true);
  WaitFor(waiter);
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // With timeoutMs 0 the deadline has passed on the first check, so done() is tested but no
  // message is handled.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  if (!IsUiThread()) {
    while (!done()) {
      if (timeoutMs >= 0 && Clock::now() >= deadline) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // A short tick wakes the loop so a condition changed by another thread is seen promptly.
  GSource* tick = g_timeout_source_new(5);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, UiContext());
  bool result;
  for (;;) {
    if (done()) {
      result = true;
      break;
    }
    if (timeoutMs >= 0 && Clock::now() >= deadline) {
      result = done();
      break;
    }
    // Blocks until some source is ready; the tick bounds that wait, so the deadline is also
    // noticed when no messages come.
    g_main_context_iteration(UiContext(), TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  return result;
}

int RunMessageLoop() {
  InitMessageLayer();
  while (!S().quitRequested.load()) g_main_context_iteration(UiContext(), TRUE);
  // Cleared so that a later loop does not end at once.
  S().quitRequested = false;
  // Whatever is still queued can no longer be handled by this loop.
  DropQueued([](const QueuedItem& item) { return !item.call; });
  return S().quitCode.load();
}

void PostQuitMessage(int exitCode) {
  // The code is stored before the flag, so a loop that sees the flag also sees this code.
  S().quitCode = exitCode;
  S().quitRequested = true;
  Wake();
}

bool IsQuitRequested() { return S().quitRequested.load(); }
