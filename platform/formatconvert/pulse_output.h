#pragma once
// Playback through the sound server (PulseAudio) on one stream, kept for the library's life.
//
// The stream is connected once and stays attached to its device, corked and empty between
// playbacks. Besides sparing each playback the connection, this keeps the device's buffer as
// short as the stream asks: a device left without streams falls back to its longest latency,
// and one that cannot take back what it has rendered (the null sink) then runs up to two
// seconds of silence ahead, which a newly attached stream has to wait out before it is heard.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/formatconvert/audio_output.h"

namespace formatconvert {

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput();
  ~PulseAudioOutput() override;
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  void Prepare() override;
  bool Start(const std::atomic<bool>& stop) override;
  bool Write(const int16_t* samples, size_t frames) override;
  double Played() override;
  void Flush() override;
  void Drain() override;
  bool IsNull() const override { return false; }

 private:
  using Clock = std::chrono::steady_clock;
  class LoopLock;
  enum class State { Ready, NotYet, Failed };

  // Waits for the stream, then uncorks it with the count of this playback starting.
  bool StartStream(Clock::time_point until);
  // These run under the main loop's lock.
  bool Broken() const;
  void Connect();
  void Disconnect();
  void OpenStream();
  State StreamState() const;
  void Cork(bool cork);

  // Waits until check (run under the main loop's lock) says Ready or Failed, the time is up,
  // or (when stoppable) the playback's stop is set. True for Ready.
  bool WaitFor(const std::function<State()>& check, Clock::time_point until, bool stoppable);
  // The same for an operation of the client library, whose reference it takes.
  bool WaitForOperation(pa_operation* operation, Clock::time_point until, bool stoppable);
  // Called by the main loop whenever something a wait may look for has changed.
  void Wake();
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnStreamWritable(pa_stream* stream, size_t bytes, void* self);
  static void OnOperationDone(pa_stream* stream, int success, void* self);

  pa_sample_spec m_spec{};
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;

  std::mutex m_eventLock;
  std::condition_variable m_event;
  uint64_t m_events = 0;

  // The playback in progress (its thread alone uses these).
  const std::atomic<bool>* m_stop = nullptr;
  int64_t m_startIndex = 0;  // where its first byte went in the stream
  uint64_t m_writtenFrames = 0;
  double m_played = 0.0;
};

}  // namespace formatconvert
