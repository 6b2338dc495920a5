#include "platform/formatconvert/audio_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace formatconvert {

namespace {

class PulseAudioOutput final : public AudioOutput {
 public:
  ~PulseAudioOutput() override {
    if (m_stream) pa_simple_free(m_stream);
  }

  bool Open(unsigned sampleRate, unsigned channels, std::string& error) override {
    m_spec.format = PA_SAMPLE_S16LE;
    m_spec.rate = sampleRate;
    m_spec.channels = static_cast<uint8_t>(channels);
    // A short queue: pause and stop take effect within about a tenth of a second.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * 1000, &m_spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int err = 0;
    m_stream = pa_simple_new(nullptr, "QelATConvert", PA_STREAM_PLAYBACK, nullptr, "playback",
                             &m_spec, nullptr, &attr, &err);
    if (!m_stream) {
      error = pa_strerror(err);
      return false;
    }
    return true;
  }

  bool Write(const int16_t* samples, size_t frames) override {
    int err = 0;
    return pa_simple_write(m_stream, samples, frames * m_spec.channels * sizeof(int16_t), &err) ==
           0;
  }

  double Latency() override {
    int err = 0;
    const pa_usec_t usec = pa_simple_get_latency(m_stream, &err);
    return usec == static_cast<pa_usec_t>(-1) ? 0.0 : usec / 1e6;
  }

  void Flush() override {
    int err = 0;
    pa_simple_flush(m_stream, &err);
  }

  void Drain() override {
    int err = 0;
    pa_simple_drain(m_stream, &err);
  }

 private:
  pa_sample_spec m_spec{};
  pa_simple* m_stream = nullptr;
};

}  // namespace

bool NullAudioOutput::Open(unsigned sampleRate, unsigned /*channels*/, std::string& /*error*/) {
  m_rate = sampleRate;
  m_frames = 0;
  m_base = Clock::now();
  return true;
}

bool NullAudioOutput::Write(const int16_t* /*samples*/, size_t frames) {
  const auto framesToTime = [this](uint64_t n) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(n) / m_rate));
  };
  // After a pause the clock restarts from now instead of rushing to catch up.
  const auto now = Clock::now();
  if (now > m_base + framesToTime(m_frames) + std::chrono::milliseconds(200))
    m_base = now - framesToTime(m_frames);
  m_frames += frames;
  std::this_thread::sleep_until(m_base + framesToTime(m_frames));
  return true;
}

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  const char* choice = std::getenv("FORMATCONVERT_OUTPUT");
  if (choice && std::strcmp(choice, "null") == 0) return std::make_unique<NullAudioOutput>();
  return std::make_unique<PulseAudioOutput>();
}

}  // namespace formatconvert
