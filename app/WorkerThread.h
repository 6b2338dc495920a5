#pragma once
// A thread the main window starts and waits for. It counts as running until its function has
// returned; only the owner joins it (Wait after the function ended, or the destructor), so the
// thread never closes its own handle. Waits on the UI thread keep messages flowing, so a
// worker that sends to the window or shows a box owned by it is never blocked by the wait.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CWorkerThread {
 public:
  CWorkerThread() = default;
  // Joins a thread that is still running: the objects it uses must outlive it.
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Starts fn unless a thread still runs; joins an ended one first. False when one runs.
  bool Start(std::function<void()> fn);
  // A thread was started and has not yet been joined.
  bool IsStarted() const { return m_thread.joinable(); }
  bool IsRunning() const { return m_running && m_running->load(); }
  // Waits up to ms milliseconds (negative: no limit) for the function to return; joins the
  // thread when it did. True when no thread runs afterwards.
  bool Wait(int ms);

 private:
  std::thread m_thread;
  std::shared_ptr<std::atomic<bool>> m_running;
};
