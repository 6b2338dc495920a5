// Binding the engine's notifications to a window's message queue. Kept apart from the
// classes so that code which only uses sinks does not need the message layer.
#include "engine/AudioEngine.h"
#include "engine/AudioRecorder.h"
#include "engine/MessageSink.h"

MessageSink PostToWindow(HWND hwnd) {
  if (!hwnd) return {};
  return [hwnd](UINT msg, WPARAM wParam, LPARAM lParam) { PostMessage(hwnd, msg, wParam, lParam); };
}

void CAudioEngine::SetNotifyWindow(HWND hwnd) {
  m_notifyWindow = hwnd;
  SetMessageSink(PostToWindow(hwnd));
}

void CAudioRecorder::SetNotifyWindow(HWND hwnd) {
  m_notifyWindow = hwnd;
  SetMessageSink(PostToWindow(hwnd));
}
