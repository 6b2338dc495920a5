#pragma once
// A capture source for recorder tests.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio_capture.h"

// A scripted input: delivers `total` bytes of a known pattern, then reports the end (or a
// device error); its opening can fail or wait for the test.
struct FakeSourceScript {
  bool openFails = false;
  size_t total = 0;
  bool errorAtEnd = false;
  std::shared_future<void> openGate;  // when valid, Open waits for it
  std::shared_future<void> endGate;   // when valid, the end (or error) waits for it
  bool realTime = false;              // each read takes as long as its sound lasts, as a device's
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<size_t> delivered{0};  // bytes handed to the recorder so far
  CaptureFormat format{};
};

inline char PatternByte(size_t i) { return static_cast<char>((i * 7 + 3) & 0xFF); }

class FakeSource final : public IAudioCaptureSource {
 public:
  explicit FakeSource(std::shared_ptr<FakeSourceScript> script) : m_script(std::move(script)) {}
  bool Open(const CaptureFormat& format, std::string& error) override {
    if (m_script->openGate.valid()) m_script->openGate.wait();
    m_script->format = format;
    if (m_script->openFails) {
      error = "no input device";
      return false;
    }
    ++m_script->opened;
    return true;
  }
  long Read(void* buffer, size_t bytes) override {
    const size_t n = std::min(bytes, m_script->total - m_sent);
    if (n == 0) {
      if (m_script->endGate.valid()) m_script->endGate.wait();
      return m_script->errorAtEnd ? -1 : 0;
    }
    if (m_script->realTime)  // 16 kHz, 16-bit mono: 32 bytes a millisecond
      std::this_thread::sleep_for(std::chrono::milliseconds(n / 32));
    for (size_t i = 0; i < n; ++i) static_cast<char*>(buffer)[i] = PatternByte(m_sent + i);
    m_sent += n;
    m_script->delivered += n;
    return static_cast<long>(n);
  }
  void Close() override { ++m_script->closed; }

 private:
  std::shared_ptr<FakeSourceScript> m_script;
  size_t m_sent = 0;
};
