#pragma once
// The engine's player threads (internal to the engine).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/AudioEngine.h"

// Everything a player thread uses is its own, so it never touches the engine.
struct CAudioEngine::PlayerJob {
  HMODULE library = nullptr;
  std::string path;  // UTF-8
  int arg = 0;
  MessageSink sink;
  uint64_t id = 0;
  std::atomic<bool> cancelled{false};  // set before the library was entered: do not play

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  void MarkDone() {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    ended.notify_all();
  }
  bool WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock);
    return ended.wait_for(hold, timeout, [this] { return done; });
  }
};

struct CAudioEngine::PlayerThread {
  std::shared_ptr<PlayerJob> job;
  std::thread thread;
};
