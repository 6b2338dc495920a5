#pragma once
// Where decoded sound goes: the sound server, or a null output that only keeps time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace formatconvert {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual bool Open(unsigned sampleRate, unsigned channels, std::string& error) = 0;
  // Interleaved signed 16-bit frames; blocks while the output is full (keeps real time).
  virtual bool Write(const int16_t* samples, size_t frames) = 0;
  // Seconds of written sound not heard yet.
  virtual double Latency() = 0;
  // Drops what is queued (stop) or waits until it was heard (end of file).
  virtual void Flush() = 0;
  virtual void Drain() = 0;
};

// "FORMATCONVERT_OUTPUT=null" selects the null output (for runs without sound hardware).
std::unique_ptr<AudioOutput> CreateAudioOutput();

// Paced in real time, discards the sound.
class NullAudioOutput final : public AudioOutput {
 public:
  bool Open(unsigned sampleRate, unsigned channels, std::string& error) override;
  bool Write(const int16_t* samples, size_t frames) override;
  double Latency() override { return 0.0; }
  void Flush() override {}
  void Drain() override {}

 private:
  using Clock = std::chrono::steady_clock;
  unsigned m_rate = 0;
  uint64_t m_frames = 0;
  Clock::time_point m_base{};
};

}  // namespace formatconvert
