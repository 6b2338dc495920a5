#include "platform/audio_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/library.h"

namespace {

// The sound server's client library, opened on the first recording: it brings a dozen codec
// libraries with it that a start without recording never needs.
struct PulseApi {
  decltype(&pa_simple_new) simpleNew = nullptr;
  decltype(&pa_simple_read) simpleRead = nullptr;
  decltype(&pa_simple_free) simpleFree = nullptr;
  decltype(&pa_strerror) strerror = nullptr;
  decltype(&pa_usec_to_bytes) usecToBytes = nullptr;
  std::string error;  // why it is not there
};

const PulseApi& Pulse() {
  static PulseApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why;
    void* library = OpenSystemLibrary("libpulse-simple.so.0", why);
    if (!library) {
      api.error = "the sound server's client library did not load: " + why;
      return;
    }
    const bool bound = BindSymbol(library, "pa_simple_new", api.simpleNew) &&
                       BindSymbol(library, "pa_simple_read", api.simpleRead) &&
                       BindSymbol(library, "pa_simple_free", api.simpleFree) &&
                       BindSymbol(library, "pa_strerror", api.strerror) &&
                       BindSymbol(library, "pa_usec_to_bytes", api.usecToBytes);
    if (!bound) {
      api.simpleNew = nullptr;
      api.error = "the sound server's client library lacks a function";
    }
  });
  return api;
}

class PulseCaptureSource final : public IAudioCaptureSource {
 public:
  explicit PulseCaptureSource(std::string device) : m_device(std::move(device)) {}
  ~PulseCaptureSource() override { Close(); }

  bool Open(const CaptureFormat& format, std::string& error) override {
    Close();
    const PulseApi& pulse = Pulse();
    if (!pulse.simpleNew) {
      error = pulse.error;
      return false;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = format.sampleRate;
    spec.channels = static_cast<uint8_t>(format.channels);
    // Small fragments keep a stop request from waiting long for the read in progress.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pulse.usecToBytes(50 * 1000, &spec));
    int err = 0;
    m_stream = pulse.simpleNew(nullptr, "QelATConvert", PA_STREAM_RECORD,
                               m_device.empty() ? nullptr : m_device.c_str(), "record", &spec,
                               nullptr, &attr, &err);
    if (!m_stream) {
      error = pulse.strerror(err);
      return false;
    }
    m_bytesPerSecond = static_cast<uint64_t>(format.sampleRate) * format.channels * 2;
    m_bytesRead = 0;
    m_started = Clock::now();
    return true;
  }

  long Read(void* buffer, size_t bytes) override {
    if (!m_stream) return -1;
    int err = 0;
    if (Pulse().simpleRead(m_stream, buffer, bytes, &err) < 0) return -1;
    m_bytesRead += bytes;
    // Some sources (generators, network sources) hand over sound ahead of time in large
    // blocks; a recording never holds more sound than the time it has run.
    std::this_thread::sleep_until(
        m_started + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(double(m_bytesRead) / m_bytesPerSecond)));
    return static_cast<long>(bytes);
  }

  void Close() override {
    if (m_stream) {
      Pulse().simpleFree(m_stream);
      m_stream = nullptr;
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string m_device;
  pa_simple* m_stream = nullptr;
  uint64_t m_bytesPerSecond = 32000;
  uint64_t m_bytesRead = 0;
  Clock::time_point m_started{};
};

}  // namespace

std::unique_ptr<IAudioCaptureSource> CreateDefaultCaptureSource(const std::string& device) {
  return std::make_unique<PulseCaptureSource>(device);
}
