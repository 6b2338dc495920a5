#pragma once
// The toast's queue and animation without a window: texts wait in a locked queue (a text equal
// to its neighbour, or to the text on display, is dropped), fade in, stay for their duration,
// and the toast fades out after the last. The window drives Tick() from a 10 ms timer and does
// what the view is told. Times are 64-bit monotonic milliseconds from an injectable clock.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

struct ToastItem {
  std::wstring text;
  int duration = 0;  // milliseconds
};

enum ToastPhase { TOAST_IDLE = 0, TOAST_FADE_IN = 1, TOAST_SHOWING = 2, TOAST_FADE_OUT = 3 };

// What the toast window does for the state machine (all on the UI thread). The state calls it
// under its lock, so a view never calls back into the state.
class IToastView {
 public:
  virtual ~IToastView() = default;
  // Puts the text on display, sizes the window for it and shows it centred, not activated.
  virtual void ShowText(const std::wstring& text) = 0;
  // While fading in: the window follows its owner's visibility.
  virtual void FollowOwnerVisibility() = 0;
  // Window opacity, 0 to 200.
  virtual void ApplyOpacity(int opacity) = 0;
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  // Empties the text and hides the window.
  virtual void ClearAndHide() = 0;
};

class CToastState {
 public:
  using Clock = std::function<uint64_t()>;
  static constexpr int kOpacityStep = 4;
  static constexpr int kOpacityFull = 200;
  static constexpr int kNextTextDelayMs = 50;

  explicit CToastState(IToastView& view, Clock clock = {});
  ~CToastState();

  // Queues a text (at the front with `front`). False only when the toast is disabled; a
  // dropped repeat still counts as accepted.
  bool Enqueue(const std::wstring& text, bool front, int durationMs);
  // One timer tick.
  void Tick();
  // Stops at once: timer off, text emptied, queue emptied, window hidden.
  void HideNow();
  void SetEnabled(bool enabled);

  bool IsEnabled() const;
  int Phase() const;
  int Opacity() const;
  std::wstring DisplayedText() const;
  size_t QueuedCount() const;

 private:
  void Show(const std::wstring& text);
  IToastView& view_;
  Clock clock_;
  mutable std::mutex mutex_;  // guards everything below
  std::deque<ToastItem> queue_;
  std::wstring displayed_;
  uint64_t now_ = 0;
  uint64_t end_ = 0;
  int previousPhase_ = TOAST_IDLE;
  int phase_ = TOAST_IDLE;
  int opacity_ = 0;
  bool enabled_ = true;
};

// Milliseconds of the monotonic clock.
uint64_t MonotonicMilliseconds();
