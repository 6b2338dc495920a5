#pragma once
// Where decoded sound goes: the sound server, or a null output that only keeps time.
//
// One output serves every playback of the library. It is opened once, ahead of the first
// playback when the host prepares the library, and idles between playbacks, so a playback
// neither waits for the sound server's connection nor for a device that has to wake up.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace formatconvert {

// Every playback is converted to this format, so that one output fits them all.
constexpr unsigned kOutputRate = 48000;
constexpr unsigned kOutputChannels = 2;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Starts opening the output and returns without waiting for it.
  virtual void Prepare() = 0;
  // A playback begins: waits (bounded) until the output is open, and counts what is heard from
  // here. False when the output cannot be opened, or stop was set while waiting.
  virtual bool Start(const std::atomic<bool>& stop) = 0;
  // Interleaved signed 16-bit frames; blocks while the output is full (keeps real time). False
  // when the output failed, or the playback's stop was set while waiting.
  virtual bool Write(const int16_t* samples, size_t frames) = 0;
  // Seconds of the playback's sound that have been heard: never more than was written, never
  // less than the last answer.
  virtual double Played() = 0;
  // The playback ends: drops what is queued (stop), or waits until it was heard (end of file).
  // The output then idles until the next Start.
  virtual void Flush() = 0;
  virtual void Drain() = 0;
  // Which output this is (see CreateAudioOutput).
  virtual bool IsNull() const = 0;
};

// Whether the environment asks for the null output: "FORMATCONVERT_OUTPUT=null" (runs without
// sound hardware).
bool NullOutputChosen();
// The output the environment asks for.
std::unique_ptr<AudioOutput> CreateAudioOutput();

// Paced in real time, discards the sound.
class NullAudioOutput final : public AudioOutput {
 public:
  void Prepare() override {}
  bool Start(const std::atomic<bool>& stop) override;
  bool Write(const int16_t* samples, size_t frames) override;
  double Played() override { return double(m_frames) / kOutputRate; }
  void Flush() override {}
  void Drain() override {}
  bool IsNull() const override { return true; }

 private:
  using Clock = std::chrono::steady_clock;
  uint64_t m_frames = 0;
  Clock::time_point m_base{};
};

}  // namespace formatconvert
