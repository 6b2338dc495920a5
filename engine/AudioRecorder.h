#pragma once
// Hold-to-record: captures the default input (16 kHz, mono, 16-bit) on a capture thread and
// writes it to a WAV file. When the capture ends the notify window gets WM_RECORD_COMPLETE
// (wParam: the recorder's path text, valid until the next StartRecord) or WM_RECORD_FAILED.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/MessageSink.h"
#include "platform/audio_capture.h"
#include "platform/messages.h"

class CAudioRecorder {
 public:
  using SourceFactory = std::function<std::unique_ptr<IAudioCaptureSource>()>;

  static constexpr unsigned kSampleRate = 16000;
  static constexpr unsigned kStopWaitMs = 20000;

  CAudioRecorder() = default;
  // Ends the capture and waits for its thread up to kStopWaitMs; a thread still running then is
  // left to finish on its own.
  ~CAudioRecorder();
  CAudioRecorder(const CAudioRecorder&) = delete;
  CAudioRecorder& operator=(const CAudioRecorder&) = delete;

  void SetNotifyWindow(HWND hwnd);
  void SetMessageSink(MessageSink sink) { m_sink = std::move(sink); }
  // Where the samples come from (default: the system's default input device).
  void SetSourceFactory(SourceFactory factory) { m_sourceFactory = std::move(factory); }

  // Starts recording into path. False while the previous recording is still being finished
  // (its file is left alone), or when the file exists and may not (or cannot) be replaced.
  bool StartRecord(const std::wstring& path, bool overwrite);
  // Ends the capture; true when no capture runs or it ended within 20 seconds.
  bool StopRecord();
  bool IsRecording() const;
  // Whether a stop (StopRecord or the end of the recorder) has asked the latest capture to end.
  bool IsStopRequested() const;
  // The latest recording's path (the text WM_RECORD_COMPLETE points at).
  const std::wstring& GetFilePath() const;

 private:
  // What one recording's capture thread shares with the recorder. The thread keeps it alive, so
  // a thread left running by the destructor never touches a recorder that is gone.
  struct CaptureState {
    std::atomic<int> running{0};
    std::wstring filePath;  // WM_RECORD_COMPLETE points at it
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool threadDone = false;
    void MarkThreadDone();
    bool WaitThreadDone(unsigned milliseconds);
  };
  // The capture thread; it works with its own copies of the sink and the source factory.
  static void RecordLoop(CaptureState& state, const MessageSink& sink,
                         const SourceFactory& factory);

  std::thread m_thread;
  std::shared_ptr<CaptureState> m_state;  // the latest recording's, or null before the first
  HWND m_notifyWindow = nullptr;
  MessageSink m_sink;
  SourceFactory m_sourceFactory;
};
