/*
 * Runs the toast from idle through fade-in and showing to fade-out and back to idle. Enqueue
 * starts a run when the toast is idle or fading out; otherwise the text waits until Tick reaches
 * it. Tick does the fading, takes texts off the queue and ends the run. One non-recursive mutex
 * guards the state and is held during the view calls.
 */
#include "app/ToastState.h"

#include <chrono>

uint64_t MonotonicMilliseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

CToastState::CToastState(IToastView& view, Clock clock)
    : view_(view), clock_(clock ? std::move(clock) : Clock(MonotonicMilliseconds)) {}

CToastState::~CToastState() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
}

// The caller holds the lock. displayed_ is what Enqueue compares with while the queue is empty.
void CToastState::Show(const std::wstring& text) {
  displayed_ = text;
  view_.ShowText(text);
}

bool CToastState::Enqueue(const std::wstring& text, bool front, int durationMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) return false;
  bool queued = false;
  if (front) {
    const std::wstring& neighbour = queue_.empty() ? displayed_ : queue_.front().text;
    if (text != neighbour) {
      queue_.push_front(ToastItem{text, durationMs});
      queued = true;
    }
  } else {
    // Only the nearest text counts: with A and B waiting, another B is dropped but another A is
    // queued.
    const std::wstring& neighbour = queue_.empty() ? displayed_ : queue_.back().text;
    if (text != neighbour) {
      queue_.push_back(ToastItem{text, durationMs});
      queued = true;
    }
  }
  // The queue is empty in both phases, so its front below is the text just added. In the other
  // phases a later Tick picks the text up.
  if (queued && (phase_ == TOAST_IDLE || phase_ == TOAST_FADE_OUT)) {
    // A toast that was fading out fades back in from where it is: the opacity stays.
    previousPhase_ = phase_;
    phase_ = TOAST_FADE_IN;
    view_.StartTimer();
    Show(queue_.front().text);  // shown now, taken off the queue when its time starts
  }
  return true;
}

void CToastState::Tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = clock_();
  switch (phase_) {
    case TOAST_FADE_IN:
      view_.FollowOwnerVisibility();
      view_.ApplyOpacity(opacity_);
      // From 0 to 200 in steps of 4 takes 50 ticks.
      opacity_ += kOpacityStep;
      if (opacity_ >= kOpacityFull) phase_ = TOAST_SHOWING;
      break;
    case TOAST_SHOWING:
      // A 1000 ms text taken at 5000 has end_ 6000 and gives way at the first tick after that.
      if (end_ >= now_) break;
      if (!queue_.empty()) {
        ToastItem item = std::move(queue_.front());
        queue_.pop_front();
        Show(item.text);
        // A negative duration becomes 0; cast to unsigned it would wrap to a huge time.
        end_ = now_ + static_cast<uint64_t>(item.duration > 0 ? item.duration : 0);
        // previousPhase_ is not yet TOAST_SHOWING for the first text of a run, which has already
        // faded in and so skips this branch.
        if (previousPhase_ == TOAST_SHOWING) {
          // A further text of this run fades in from transparent and stays a little longer.
          phase_ = TOAST_FADE_IN;
          opacity_ = 0;
          end_ += kNextTextDelayMs;
        }
        previousPhase_ = TOAST_SHOWING;
      } else {
        phase_ = TOAST_FADE_OUT;
      }
      break;
    case TOAST_FADE_OUT:
      view_.ApplyOpacity(opacity_);
      opacity_ -= kOpacityStep;
      if (opacity_ <= 0) {
        opacity_ = 0;
        phase_ = TOAST_IDLE;
        view_.StopTimer();
        // Forgetting the text lets the same one be shown again later.
        displayed_.clear();
        view_.ClearAndHide();
      }
      break;
    default:
      break;
  }
}

void CToastState::HideNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  view_.StopTimer();
  displayed_.clear();
  queue_.clear();
  phase_ = TOAST_IDLE;
  view_.ClearAndHide();
}

void CToastState::SetEnabled(bool enabled) {
  {
    // The lock is released before HideNow, which takes it again. Clearing the flag first keeps new
    // texts out in between.
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
  }
  if (!enabled) HideNow();
}

bool CToastState::IsEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}
int CToastState::Phase() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return phase_;
}
int CToastState::Opacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opacity_;
}
std::wstring CToastState::DisplayedText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return displayed_;
}
size_t CToastState::QueuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}
