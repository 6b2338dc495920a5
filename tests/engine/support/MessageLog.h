#pragma once
// Collects the messages a worker sends to its sink, for tests to wait on and inspect.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/MessageSink.h"

struct LoggedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageLog {
 public:
  // The sink keeps the log alive, so a worker that outlives the test object stays safe.
  static std::shared_ptr<MessageLog> Create() { return std::make_shared<MessageLog>(); }

  MessageSink Sink(const std::shared_ptr<MessageLog>& self) {
    return [self](UINT msg, WPARAM w, LPARAM l) {
      std::lock_guard<std::mutex> hold(self->m_lock);
      self->m_messages.push_back({msg, w, l});
      self->m_arrived.notify_all();
    };
  }

  // Waits until at least count messages arrived; returns whether they did.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_arrived.wait_for(hold, timeout, [&] { return m_messages.size() >= count; });
  }

  std::vector<LoggedMessage> Messages() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_messages;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<LoggedMessage> m_messages;
};
