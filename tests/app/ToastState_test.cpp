#include "app/ToastState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the toast window is told to do.
class FakeToastView : public IToastView {
 public:
  void ShowText(const std::wstring& text) override {
    shown.push_back(text);
    visibleText = text;
    hidden = false;
  }
  void FollowOwnerVisibility() override {}
  void ApplyOpacity(int opacity) override { opacities.push_back(opacity); }
  void StartTimer() override {
    ++timerStarts;
    timerRunning = true;
  }
  void StopTimer() override { timerRunning = false; }
  void ClearAndHide() override {
    visibleText.clear();
    hidden = true;
  }

  std::vector<std::wstring> shown;
  std::vector<int> opacities;
  std::wstring visibleText;
  int timerStarts = 0;
  bool timerRunning = false;
  bool hidden = true;
};

class ToastStateTest : public testing::Test {
 protected:
  // Ticks of the 10 ms timer, the clock moving with them.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      now_ += 10;
      toast_.Tick();
    }
  }
  // Ticks until the phase is reached (at most limit ticks); the number of ticks taken.
  int TickUntil(int phase, int limit = 1000) {
    for (int i = 1; i <= limit; ++i) {
      Tick();
      if (toast_.Phase() == phase) return i;
    }
    ADD_FAILURE() << "phase " << phase << " not reached";
    return -1;
  }

  uint64_t now_ = 5'000'000;
  FakeToastView view_;
  CToastState toast_{view_, [this] { return now_; }};
};

TEST_F(ToastStateTest, OneTextFadesInStaysAndFadesOut) {
  ASSERT_TRUE(toast_.Enqueue(L"已复制到剪贴板", false, 1000));
  EXPECT_EQ(toast_.Phase(), TOAST_FADE_IN);
  EXPECT_EQ(view_.visibleText, L"已复制到剪贴板");
  EXPECT_TRUE(view_.timerRunning);

  EXPECT_EQ(TickUntil(TOAST_SHOWING), 50);  // opacity 0, 4, ..., 196 applied
  ASSERT_EQ(view_.opacities.size(), 50u);
  EXPECT_EQ(view_.opacities.front(), 0);
  EXPECT_EQ(view_.opacities.back(), 196);
  EXPECT_EQ(toast_.Opacity(), 200);

  Tick();  // the text's time starts: taken off the queue
  EXPECT_EQ(toast_.QueuedCount(), 0u);
  const uint64_t shownAt = now_;
  int ticks = TickUntil(TOAST_FADE_OUT);
  EXPECT_GT(now_ - shownAt, 1000u);
  EXPECT_LE(now_ - shownAt, 1020u);
  EXPECT_GT(ticks, 99);

  view_.opacities.clear();
  EXPECT_EQ(TickUntil(TOAST_IDLE), 50);  // 200, 196, ..., 4
  EXPECT_EQ(view_.opacities.front(), 200);
  EXPECT_EQ(view_.opacities.back(), 4);
  EXPECT_FALSE(view_.timerRunning);
  EXPECT_TRUE(view_.hidden);
  EXPECT_EQ(toast_.DisplayedText(), L"");
}

TEST_F(ToastStateTest, RepeatsAreDroppedUntilTheToastHasGone) {
  ASSERT_TRUE(toast_.Enqueue(L"A", false, 1000));
  EXPECT_TRUE(toast_.Enqueue(L"A", false, 1000));  // equal to the last queued: dropped
  EXPECT_EQ(toast_.QueuedCount(), 1u);
  TickUntil(TOAST_SHOWING);
  Tick();
  ASSERT_EQ(toast_.QueuedCount(), 0u);
  EXPECT_TRUE(toast_.Enqueue(L"A", false, 1000));  // equal to the text on display: dropped
  EXPECT_TRUE(toast_.Enqueue(L"A", true, 1000));
  EXPECT_EQ(toast_.QueuedCount(), 0u);

  EXPECT_TRUE(toast_.Enqueue(L"B", false, 1000));
  EXPECT_TRUE(toast_.Enqueue(L"A", false, 1000));  // not the neighbour of "B": kept
  EXPECT_EQ(toast_.QueuedCount(), 2u);

  TickUntil(TOAST_IDLE, 2000);
  EXPECT_EQ(view_.timerStarts, 1);
  view_.shown.clear();
  EXPECT_TRUE(toast_.Enqueue(L"A", false, 1000));  // gone from the screen: shown again
  EXPECT_EQ(view_.shown, std::vector<std::wstring>{L"A"});
  EXPECT_EQ(view_.timerStarts, 2);
}

TEST_F(ToastStateTest, NextTextFadesInFromTransparentAndStaysLonger) {
  toast_.Enqueue(L"first", false, 1000);
  toast_.Enqueue(L"second", false, 700);
  TickUntil(TOAST_SHOWING);
  Tick();  // "first" taken
  view_.opacities.clear();
  TickUntil(TOAST_FADE_IN);  // "first" has had its time: "second" taken, fading in anew
  EXPECT_EQ(view_.visibleText, L"second");
  EXPECT_EQ(toast_.QueuedCount(), 0u);
  EXPECT_EQ(toast_.Opacity(), 0);
  EXPECT_TRUE(view_.opacities.empty());  // nothing applied while showing
  const uint64_t takenAt = now_;

  EXPECT_EQ(TickUntil(TOAST_SHOWING), 50);
  EXPECT_EQ(view_.opacities.front(), 0);
  TickUntil(TOAST_FADE_OUT);
  // 700 ms from the moment it was taken, plus 50.
  EXPECT_GT(now_ - takenAt, 750u);
  EXPECT_LE(now_ - takenAt, 770u);
  EXPECT_EQ(view_.shown, (std::vector<std::wstring>{L"first", L"first", L"second"}));
}

TEST_F(ToastStateTest, NewTextDuringFadeOutFadesBackInFromWhereItIs) {
  toast_.Enqueue(L"A", false, 1000);
  TickUntil(TOAST_FADE_OUT, 2000);
  Tick(10);  // opacity 200 - 40
  ASSERT_EQ(toast_.Opacity(), 160);
  ASSERT_EQ(toast_.Phase(), TOAST_FADE_OUT);

  EXPECT_TRUE(toast_.Enqueue(L"B", false, 1000));
  EXPECT_EQ(toast_.Phase(), TOAST_FADE_IN);
  EXPECT_EQ(toast_.Opacity(), 160);  // not reset
  EXPECT_EQ(view_.visibleText, L"B");
  EXPECT_EQ(TickUntil(TOAST_SHOWING), 10);
  Tick();
  EXPECT_EQ(toast_.Phase(), TOAST_SHOWING);  // the first text after a fade-out does not re-fade
  EXPECT_EQ(toast_.QueuedCount(), 0u);
  const uint64_t takenAt = now_;
  TickUntil(TOAST_FADE_OUT, 2000);
  EXPECT_LE(now_ - takenAt, 1020u);
}

TEST_F(ToastStateTest, NewTextWhileShowingIsOnlyQueued) {
  toast_.Enqueue(L"A", false, 1000);
  Tick(5);
  EXPECT_TRUE(toast_.Enqueue(L"B", false, 1000));
  EXPECT_EQ(view_.timerStarts, 1);
  EXPECT_EQ(view_.visibleText, L"A");
  TickUntil(TOAST_SHOWING);
  Tick();
  EXPECT_TRUE(toast_.Enqueue(L"C", true, 1000));  // at the front of the queue
  TickUntil(TOAST_FADE_IN);
  EXPECT_EQ(view_.visibleText, L"C");
}

TEST_F(ToastStateTest, TimesSurviveTheOld32BitWrap) {
  now_ = 0xFFFFFFFFull - 300;  // a 32-bit tick count would wrap while the text is shown
  toast_.Enqueue(L"A", false, 1000);
  TickUntil(TOAST_SHOWING);
  Tick();
  const uint64_t takenAt = now_;
  TickUntil(TOAST_FADE_OUT, 2000);
  EXPECT_GT(now_ - takenAt, 1000u);
  EXPECT_LE(now_ - takenAt, 1020u);
}

TEST_F(ToastStateTest, DisabledToastRefusesAndHides) {
  toast_.Enqueue(L"A", false, 1000);
  toast_.Enqueue(L"B", false, 1000);
  Tick(3);
  toast_.SetEnabled(false);
  EXPECT_EQ(toast_.Phase(), TOAST_IDLE);
  EXPECT_EQ(toast_.QueuedCount(), 0u);
  EXPECT_FALSE(view_.timerRunning);
  EXPECT_TRUE(view_.hidden);
  EXPECT_FALSE(toast_.Enqueue(L"C", false, 1000));
  toast_.SetEnabled(true);
  EXPECT_TRUE(toast_.Enqueue(L"C", false, 1000));
  EXPECT_EQ(view_.visibleText, L"C");
}

}  // namespace
