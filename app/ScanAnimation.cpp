/*
 * Keeps one running timer id and one frame counter that the scan and recording animations share,
 * and turns the counter into an image string whose source rectangle picks one frame of a strip.
 * Neither Step method checks which timer runs, so the caller must pick the one that fits
 * RunningId.
 */
#include "app/ScanAnimation.h"

const wchar_t* CScanAnimation::ControlFor(UINT_PTR id) {
  switch (id) {
    case kTimerScanAudio:
      return L"scanAudio";
    case kTimerScanVideo:
      return L"scanVideo";
    case kTimerRecording:
      return L"Recording";
    case kTimerScanRecord:
      return L"scanRecordConv";
    default:
      return nullptr;
  }
}

bool CScanAnimation::Start(UINT_PTR id) {
  if (m_timerId != 0) return false;
  m_frame = 0;
  m_timerId = id;
  if (m_timers.start) m_timers.start(id, PeriodFor(id));
  return true;
}

bool CScanAnimation::Stop() {
  if (m_timerId == 0) return false;
  UINT_PTR id = m_timerId;
  // Cleared before the callback, so IsRunning already gives false while kill runs.
  m_timerId = 0;
  if (m_timers.kill) m_timers.kill(id);
  return true;
}

std::wstring CScanAnimation::StepScan() {
  ++m_frame;
  // The step comes before the image, so the first tick after Start shows frame 1; 19 wraps to 0.
  if (m_frame >= kScanFrames) m_frame %= kScanFrames;
  return ScanImage(m_frame);
}

std::wstring CScanAnimation::StepRecording() {
  ++m_frame;
  if (m_frame >= kRecordingFrames) m_frame %= kRecordingFrames;
  return RecordingImage(m_frame);
}

std::wstring CScanAnimation::ScanImage(unsigned frame) {
  return L"file = '../default/gif/audio_scan.png' source = '" +
         std::to_wstring(frame * kScanFrameWidth) + L",0," +
         std::to_wstring(frame * kScanFrameWidth + kScanFrameWidth) + L",60'";
}

std::wstring CScanAnimation::RecordingImage(unsigned frame) {
  return L"file = '../default/gif/recording.png' source = '" +
         std::to_wstring(frame * kRecordingFrameWidth) + L",0," +
         std::to_wstring(frame * kRecordingFrameWidth + kRecordingFrameWidth) + L",80'";
}
