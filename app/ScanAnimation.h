#pragma once
// The main window's one animation timer. Scan animations 10 (audio), 11 (video) and 13 (the
// recording's conversion) step every 50 ms through a 20-frame strip of 160-pixel frames; the
// recording animation 12 steps every 300 ms through four 80-pixel frames. At most one of them
// runs: asking for another while one runs only shows its control (the running timer keeps
// going), and stopping kills whichever runs.
#include <functional>
#include <string>

#include "platform/messages.h"

constexpr UINT_PTR kTimerScanAudio = 10;
constexpr UINT_PTR kTimerScanVideo = 11;
constexpr UINT_PTR kTimerRecording = 12;
constexpr UINT_PTR kTimerScanRecord = 13;
constexpr UINT_PTR kTimerHighlight = 16;

class CScanAnimation {
 public:
  struct Timers {
    std::function<void(UINT_PTR id, UINT periodMs)> start;
    std::function<void(UINT_PTR id)> kill;
  };

  static constexpr unsigned kScanFrames = 20;
  static constexpr unsigned kScanFrameWidth = 160;
  static constexpr unsigned kRecordingFrames = 4;
  static constexpr unsigned kRecordingFrameWidth = 80;

  explicit CScanAnimation(Timers timers) : m_timers(std::move(timers)) {}

  // The control an animation id drives ("scanAudio", "scanVideo", "Recording",
  // "scanRecordConv"), or null for any other id.
  static const wchar_t* ControlFor(UINT_PTR id);
  static UINT PeriodFor(UINT_PTR id) { return id == kTimerRecording ? 300 : 50; }

  // Starts the id's timer from frame 0 unless an animation timer runs; true when it started.
  bool Start(UINT_PTR id);
  // Kills the running animation timer, whichever it is; true when one ran.
  bool Stop();
  UINT_PTR RunningId() const { return m_timerId; }
  bool IsRunning() const { return m_timerId != 0; }
  unsigned Frame() const { return m_frame; }

  // Advance one frame and give the control's background image for it.
  std::wstring StepScan();
  std::wstring StepRecording();
  static std::wstring ScanImage(unsigned frame);
  static std::wstring RecordingImage(unsigned frame);

 private:
  Timers m_timers;
  UINT_PTR m_timerId = 0;
  unsigned m_frame = 0;
};
