/*
 * Runs a function on one thread at a time and learns of its end from a shared flag that the thread
 * clears last.
 */
#include "app/WorkerThread.h"

#include <chrono>

#include "platform/messages.h"
#include "platform/thread.h"

CWorkerThread::~CWorkerThread() {
  if (m_thread.joinable()) m_thread.join();
}

bool CWorkerThread::Start(std::function<void()> fn) {
  if (IsRunning()) return false;
  // An ended thread stays joinable until joined, and assigning over a joinable std::thread would
  // terminate the program.
  if (m_thread.joinable()) m_thread.join();
  auto running = std::make_shared<std::atomic<bool>>(true);
  m_running = running;
  m_thread = platform::StartThread([fn = std::move(fn), running] {
    fn();
    running->store(false);
  });
  return true;
}

bool CWorkerThread::Wait(int ms) {
  if (!m_thread.joinable()) return true;
  auto ended = [this] { return !m_running->load(); };
  if (IsUiThread()) {
    PumpMessagesUntil(ended, ms);
  } else {
    // With a negative ms this deadline is unused, because the loop tests ms first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!ended() && (ms < 0 || std::chrono::steady_clock::now() < deadline))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended()) return false;
  // A wait inside the pump above (a message handled meanwhile) may have joined it already.
  if (m_thread.joinable()) m_thread.join();
  return true;
}
