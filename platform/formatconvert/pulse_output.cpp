#include "platform/formatconvert/pulse_output.h"

#include <algorithm>

namespace formatconvert {

namespace {

using namespace std::chrono_literals;

// A short queue: pause and stop take effect within about a tenth of a second.
constexpr pa_usec_t kQueueUsec = 100 * 1000;
// How long a playback waits for the sound server's connection.
constexpr auto kOpenWait = 10s;
// What is queued plays out within the queue's and the device's latency; a device that takes
// longer than this is cut short.
constexpr auto kDrainWait = 5s;
constexpr auto kOperationWait = 2s;
// A stop is not announced to the waits: they look for it this often.
constexpr auto kStopPoll = 20ms;

}  // namespace

class PulseAudioOutput::LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
    pa_threaded_mainloop_lock(m_loop);
  }
  ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* m_loop;
};

PulseAudioOutput::PulseAudioOutput() {
  m_spec.format = PA_SAMPLE_S16LE;
  m_spec.rate = kOutputRate;
  m_spec.channels = kOutputChannels;
  m_loop = pa_threaded_mainloop_new();
  if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

PulseAudioOutput::~PulseAudioOutput() {
  if (!m_loop) return;
  {
    LoopLock lock(m_loop);
    Disconnect();
  }
  pa_threaded_mainloop_stop(m_loop);
  pa_threaded_mainloop_free(m_loop);
}

void PulseAudioOutput::Prepare() {
  if (!m_loop) return;
  LoopLock lock(m_loop);
  if (Broken()) {
    Disconnect();
    Connect();
  }
}

bool PulseAudioOutput::Start(const std::atomic<bool>& stop) {
  m_stop = &stop;
  m_startIndex = 0;
  m_writtenFrames = 0;
  m_played = 0.0;
  if (!m_loop) return false;
  const auto until = Clock::now() + kOpenWait;
  // A connection the server has dropped since the last playback (a restart) may only show as
  // such on its first use: the second try connects anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Prepare();
    if (StartStream(until)) return true;
    if (stop.load()) return false;
  }
  return false;
}

bool PulseAudioOutput::StartStream(Clock::time_point until) {
  if (!WaitFor([this] { return StreamState(); }, until, true)) return false;
  // The stream is idle and empty (new, flushed or drained), so this playback's first frame
  // goes where the server's write index stands: fresh timing tells where that is.
  pa_operation* update = nullptr;
  {
    LoopLock lock(m_loop);
    if (m_stream) update = pa_stream_update_timing_info(m_stream, &OnOperationDone, this);
  }
  if (!WaitForOperation(update, std::min(until, Clock::now() + kOperationWait), true)) return false;
  LoopLock lock(m_loop);
  if (StreamState() != State::Ready) return false;
  const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
  if (!timing || timing->write_index_corrupt) return false;
  m_startIndex = timing->write_index;
  Cork(false);
  return true;
}

bool PulseAudioOutput::Write(const int16_t* samples, size_t frames) {
  if (!m_loop) return false;
  constexpr size_t frameBytes = kOutputChannels * sizeof(int16_t);
  const auto* data = reinterpret_cast<const uint8_t*>(samples);
  size_t left = frames * frameBytes;
  const auto hasRoom = [this] {
    if (StreamState() != State::Ready) return State::Failed;
    const size_t room = pa_stream_writable_size(m_stream);
    if (room == static_cast<size_t>(-1)) return State::Failed;
    return room >= frameBytes ? State::Ready : State::NotYet;
  };
  while (left > 0) {
    {
      LoopLock lock(m_loop);
      const State room = hasRoom();
      if (room == State::Failed) return false;
      if (room == State::Ready) {
        const size_t n =
            std::min(pa_stream_writable_size(m_stream), left) / frameBytes * frameBytes;
        if (pa_stream_write(m_stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
        data += n;
        left -= n;
        m_writtenFrames += n / frameBytes;
        continue;
      }
    }
    // Full: the server asks for more as it plays. A device that stalls keeps the playback
    // waiting (its position stays) until it plays again or the playback is stopped.
    if (!WaitFor(hasRoom, Clock::time_point::max(), true)) return false;
  }
  return true;
}

double PulseAudioOutput::Played() {
  if (!m_loop) return m_played;
  double heard = 0.0;
  {
    LoopLock lock(m_loop);
    const pa_timing_info* timing = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
    // While the server holds the stream back (filling its queue first, or run dry) nothing new
    // is heard.
    if (!timing || timing->read_index_corrupt || !timing->playing) return m_played;
    // What the server had passed on to the device, less what the device still held, at the
    // time of the server's last report, and the time since. (The client library's own estimate
    // is not used: it runs on while a new stream is still corked.)
    const double passed = double(timing->read_index - m_startIndex) / pa_bytes_per_second(&m_spec);
    heard =
        passed - double(timing->sink_usec) / 1e6 + double(pa_timeval_age(&timing->timestamp)) / 1e6;
  }
  const double written = double(m_writtenFrames) / kOutputRate;
  m_played = std::clamp(heard, m_played, std::max(m_played, written));
  return m_played;
}

void PulseAudioOutput::Flush() {
  if (!m_loop) return;
  pa_operation* flush = nullptr;
  {
    LoopLock lock(m_loop);
    if (StreamState() != State::Ready) return;
    Cork(true);
    flush = pa_stream_flush(m_stream, &OnOperationDone, this);
  }
  WaitForOperation(flush, Clock::now() + kOperationWait, false);
}

void PulseAudioOutput::Drain() {
  if (!m_loop) return;
  pa_operation* drain = nullptr;
  {
    LoopLock lock(m_loop);
    if (StreamState() != State::Ready) return;
    drain = pa_stream_drain(m_stream, &OnOperationDone, this);
  }
  if (!WaitForOperation(drain, Clock::now() + kDrainWait, true)) {
    Flush();  // stopped meanwhile, or the device does not play
    return;
  }
  pa_operation* cork = nullptr;
  {
    LoopLock lock(m_loop);
    if (StreamState() == State::Ready) cork = pa_stream_cork(m_stream, 1, &OnOperationDone, this);
  }
  WaitForOperation(cork, Clock::now() + kOperationWait, false);
}

bool PulseAudioOutput::Broken() const {
  if (!m_context) return true;
  const pa_context_state_t context = pa_context_get_state(m_context);
  if (!PA_CONTEXT_IS_GOOD(context)) return true;
  if (context != PA_CONTEXT_READY) return false;  // still connecting
  return !m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

void PulseAudioOutput::Connect() {
  m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "QelATConvert");
  if (!m_context) return;
  pa_context_set_state_callback(m_context, &OnContextState, this);
  // A failure shows in the context's state, which the waits look at.
  pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
}

void PulseAudioOutput::Disconnect() {
  if (m_stream) {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
}

void PulseAudioOutput::OpenStream() {
  m_stream = pa_stream_new(m_context, "playback", &m_spec, nullptr);
  if (!m_stream) return;
  pa_stream_set_state_callback(m_stream, &OnStreamState, this);
  pa_stream_set_write_callback(m_stream, &OnStreamWritable, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueueUsec, &m_spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  // Corked until the first playback; the server reports the stream's timing by itself.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }
}

PulseAudioOutput::State PulseAudioOutput::StreamState() const {
  if (!m_context) return State::Failed;
  const pa_context_state_t context = pa_context_get_state(m_context);
  if (!PA_CONTEXT_IS_GOOD(context)) return State::Failed;
  if (context != PA_CONTEXT_READY) return State::NotYet;
  if (!m_stream) return State::Failed;
  const pa_stream_state_t stream = pa_stream_get_state(m_stream);
  if (stream == PA_STREAM_READY) return State::Ready;
  return PA_STREAM_IS_GOOD(stream) ? State::NotYet : State::Failed;
}

void PulseAudioOutput::Cork(bool cork) {
  if (pa_operation* operation = pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(operation);
}

bool PulseAudioOutput::WaitFor(const std::function<State()>& check, Clock::time_point until,
                               bool stoppable) {
  while (true) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(m_eventLock);
      seen = m_events;
    }
    State state = State::NotYet;
    {
      LoopLock lock(m_loop);
      state = check();
    }
    if (state != State::NotYet) return state == State::Ready;
    if (stoppable && m_stop && m_stop->load()) return false;
    const auto now = Clock::now();
    if (now >= until) return false;
    // A change after the check above has counted an event since `seen`: it is not missed.
    std::unique_lock<std::mutex> hold(m_eventLock);
    m_event.wait_until(hold, std::min(until, now + kStopPoll), [&] { return m_events != seen; });
  }
}

bool PulseAudioOutput::WaitForOperation(pa_operation* operation, Clock::time_point until,
                                        bool stoppable) {
  if (!operation) return false;
  const bool done = WaitFor(
      [operation] {
        switch (pa_operation_get_state(operation)) {
          case PA_OPERATION_DONE:
            return State::Ready;
          case PA_OPERATION_RUNNING:
            return State::NotYet;
          default:
            return State::Failed;
        }
      },
      until, stoppable);
  LoopLock lock(m_loop);
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

void PulseAudioOutput::Wake() {
  {
    std::lock_guard<std::mutex> hold(m_eventLock);
    ++m_events;
  }
  m_event.notify_all();
}

void PulseAudioOutput::OnContextState(pa_context* context, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  if (pa_context_get_state(context) == PA_CONTEXT_READY && !output->m_stream) output->OpenStream();
  output->Wake();
}

void PulseAudioOutput::OnStreamState(pa_stream* /*stream*/, void* self) {
  static_cast<PulseAudioOutput*>(self)->Wake();
}

void PulseAudioOutput::OnStreamWritable(pa_stream* /*stream*/, size_t /*bytes*/, void* self) {
  static_cast<PulseAudioOutput*>(self)->Wake();
}

void PulseAudioOutput::OnOperationDone(pa_stream* /*stream*/, int /*success*/, void* self) {
  static_cast<PulseAudioOutput*>(self)->Wake();
}

}  // namespace formatconvert
