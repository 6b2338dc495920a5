/*
 * Records sound from a capture source into a WAV file on a separate thread and reports the outcome
 * through the message sink. Each recording gets a fresh shared state, whose running flag carries
 * the stop request to the thread and whose done mark carries the end back. The thread reads and
 * appends until the flag drops, the source ends or something fails. The recorder joins it only
 * after seeing the done mark, so a join never waits long.
 */
#include "engine/AudioRecorder.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/Log.h"
#include "common/PrivateMessages.h"
#include "engine/WavFileWriter.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// Makes one read 16000 * 1 * 2 / 10 = 3200 bytes.
constexpr unsigned kChannels = 1;
// One read is 100 ms of sound, so a stop takes effect within about that.
constexpr size_t kReadBytes = CAudioRecorder::kSampleRate * kChannels * 2 / 10;

std::filesystem::path FsPath(const std::wstring& path) {
  return std::filesystem::path(text::ToPathBytes(path));
}

}  // namespace

CAudioRecorder::~CAudioRecorder() {
  // A joinable thread always has a state, because StartRecord sets m_state first. It must be
  // joined or detached here, as destroying a joinable std::thread terminates the program.
  if (!m_thread.joinable()) return;
  m_state->running = 0;
  if (m_state->WaitThreadDone(kStopWaitMs))
    m_thread.join();
  else
    m_thread.detach();  // it owns what it uses and still reports when it ends
}

bool CAudioRecorder::StartRecord(const std::wstring& path, bool overwrite) {
  if (path.empty()) return false;
  // A recording still being finished may be writing this very file: refuse before touching it.
  if (m_thread.joinable()) {
    if (!m_state->WaitThreadDone(0)) return false;
    // The thread object must be free before a new thread is assigned to it below, or the
    // assignment would terminate the program.
    m_thread.join();
  }
  std::error_code ec;
  const auto file = FsPath(path);
  if (std::filesystem::exists(file, ec)) {
    if (!overwrite || !std::filesystem::remove(file, ec) || ec) return false;
  }

  auto state = std::make_shared<CaptureState>();
  state->filePath = path;
  // Set before the thread starts; otherwise its loop could see 0 and end without reading.
  state->running = 1;
  m_state = state;
  try {
    m_thread = platform::StartThread(
        [state, sink = m_sink, factory = m_sourceFactory] { RecordLoop(*state, sink, factory); });
  } catch (const std::system_error&) {
    // No thread will ever mark this state, so it is done here; IsRecording would otherwise stay
    // true.
    state->running = 0;
    state->MarkThreadDone();
    return false;
  }
  return true;
}

bool CAudioRecorder::StopRecord() {
  if (!m_thread.joinable()) return true;
  m_state->running = 0;
  // The thread stays joinable after a timeout, so a later StopRecord waits for it again.
  if (!m_state->WaitThreadDone(kStopWaitMs)) return false;  // it finishes later and still reports
  m_thread.join();
  return true;
}

const std::wstring& CAudioRecorder::GetFilePath() const {
  static const std::wstring kNone;
  return m_state ? m_state->filePath : kNone;
}

// Stays true after a stop request until the thread has finished its file and sent its message.
bool CAudioRecorder::IsRecording() const {
  if (!m_state) return false;
  std::lock_guard<std::mutex> hold(m_state->doneLock);
  return !m_state->threadDone;
}

bool CAudioRecorder::IsStopRequested() const { return m_state && m_state->running.load() == 0; }

void CAudioRecorder::RecordLoop(CaptureState& state, const MessageSink& sink,
                                const SourceFactory& factory) {
  const auto Notify = [&sink](UINT msg, WPARAM wParam) {
    if (sink) sink(msg, wParam, 0);
  };
  std::unique_ptr<IAudioCaptureSource> source = factory ? factory() : CreateDefaultCaptureSource();
  std::string error;
  if (!source || !source->Open(CaptureFormat{kSampleRate, kChannels}, error)) {
    DebugPrint(L"[Zorad2Avu] Open waveInOpen fail. %s\n", text::FromUtf8(error));
    Notify(WM_RECORD_FAILED, 0);
    state.MarkThreadDone();
    return;
  }
  CWavFileWriter wav;
  if (!wav.Create(state.filePath, kSampleRate, kChannels)) {
    DebugPrint(L"[Zorad2Avu] Open createAudioFile fail.\n");
    source->Close();
    Notify(WM_RECORD_FAILED, 0);
    state.MarkThreadDone();
    return;
  }

  std::vector<char> buffer(kReadBytes);
  bool deviceFailed = false;
  bool writeFailed = false;
  while (state.running.load()) {
    const long got = source->Read(buffer.data(), buffer.size());
    if (got < 0) {
      deviceFailed = true;
      break;
    }
    if (got == 0) break;  // the source has ended
    if (!wav.Append(buffer.data(), static_cast<size_t>(got))) {
      writeFailed = true;
      break;
    }
  }
  DebugPrint(L"[Zorad2Avu] stop record.\n");
  source->Close();

  // A device that fails before giving any sound never started; a file that cannot be
  // written or finished is not a recording. What was captured before a later device
  // failure is kept.
  const bool failed = writeFailed || (deviceFailed && wav.DataSize() == 0);
  if (failed) {
    wav.Discard();
    DebugPrint(L"[Zorad2Avu] record fail, delete audiofile.\n");
    Notify(WM_RECORD_FAILED, 0);
  } else if (wav.Finish()) {
    Notify(WM_RECORD_COMPLETE, reinterpret_cast<WPARAM>(state.filePath.c_str()));
    DebugPrint(L"[Zorad2Avu] record complete and post message to windows.\n");
  } else {
    DebugPrint(L"[Zorad2Avu] closeAudioFile delete audiofile.\n");
    Notify(WM_RECORD_FAILED, 0);
  }
  // Comes last on each way out: once it is set, StartRecord may replace both the file and the
  // state that holds the path just sent.
  state.MarkThreadDone();
}

void CAudioRecorder::CaptureState::MarkThreadDone() {
  // Changing the mark under the lock keeps a waiter from missing the signal between its test and
  // its sleep.
  std::lock_guard<std::mutex> hold(doneLock);
  threadDone = true;
  doneSignal.notify_all();
}

// A wait of 0 only tests the mark, which is how StartRecord uses it.
bool CAudioRecorder::CaptureState::WaitThreadDone(unsigned milliseconds) {
  std::unique_lock<std::mutex> hold(doneLock);
  return doneSignal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                             [this] { return threadDone; });
}
