/*
 * Tests the scan and recording animations without a window or a real timer: TimerLog records which
 * timers are started and killed, and frames advance only when a test calls a step method. One
 * timer runs at a time, and its id also selects the control and the period through static lookups.
 */
#include "app/ScanAnimation.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The callbacks keep a pointer to this log, so it must outlive the animation that holds them.
struct TimerLog {
  std::vector<std::pair<UINT_PTR, UINT>> started;
  std::vector<UINT_PTR> killed;
  CScanAnimation::Timers Timers() {
    return {[this](UINT_PTR id, UINT ms) {
              started.push_back({id, ms});
            },
            [this](UINT_PTR id) { killed.push_back(id); }};
  }
};

TEST(ScanAnimation, OneTimerAtATimeAndStopKillsWhicheverRuns) {
  TimerLog log;
  CScanAnimation animation(log.Timers());

  EXPECT_TRUE(animation.Start(kTimerScanAudio));
  // Showing the video scan while the audio scan runs starts nothing: timer 10 keeps its id.
  EXPECT_FALSE(animation.Start(kTimerScanVideo));
  // A refused start must reach neither the timer callback nor the running id, as the checks below
  // confirm.
  EXPECT_FALSE(animation.Start(kTimerRecording));
  ASSERT_EQ(log.started.size(), 1u);
  EXPECT_EQ(log.started[0], std::make_pair(kTimerScanAudio, 50u));
  EXPECT_EQ(animation.RunningId(), kTimerScanAudio);

  // Hiding any animation stops the one that runs.
  EXPECT_TRUE(animation.Stop());
  EXPECT_EQ(log.killed, std::vector<UINT_PTR>{kTimerScanAudio});
  EXPECT_FALSE(animation.IsRunning());
  EXPECT_FALSE(animation.Stop());
  EXPECT_EQ(log.killed.size(), 1u);

  EXPECT_TRUE(animation.Start(kTimerRecording));
  EXPECT_EQ(log.started.back(), std::make_pair(kTimerRecording, 300u));
}

TEST(ScanAnimation, ControlsAndPeriodsByTimerId) {
  // Ids 14 and 16 have no control, yet still get the 50 ms period; only 12 uses 300.
  struct Case {
    UINT_PTR id;
    const wchar_t* control;
    UINT period;
  } cases[] = {{10, L"scanAudio", 50},      {11, L"scanVideo", 50}, {12, L"Recording", 300},
               {13, L"scanRecordConv", 50}, {16, nullptr, 50},      {14, nullptr, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.control)
      EXPECT_STREQ(CScanAnimation::ControlFor(c.id), c.control);
    else
      EXPECT_EQ(CScanAnimation::ControlFor(c.id), nullptr);
    EXPECT_EQ(CScanAnimation::PeriodFor(c.id), c.period);
  }
}

TEST(ScanAnimation, ScanFramesStepThroughTheStripAndWrap) {
  // Without callbacks, starting and stopping must still work on the frame count.
  CScanAnimation animation({});
  animation.Start(kTimerScanAudio);
  // The first tick shows frame 1.
  EXPECT_EQ(animation.StepScan(),
            L"file = '../default/gif/audio_scan.png' source = '160,0,320,60'");
  for (int i = 2; i <= 19; ++i) animation.StepScan();
  // One step above and 18 in the loop reach frame 19, the last of 20. Each is 160 wide, so its
  // left edge is 19 * 160 = 3040, and the next step wraps to 0.
  EXPECT_EQ(animation.Frame(), 19u);
  EXPECT_EQ(CScanAnimation::ScanImage(19),
            L"file = '../default/gif/audio_scan.png' source = '3040,0,3200,60'");
  EXPECT_EQ(animation.StepScan(), L"file = '../default/gif/audio_scan.png' source = '0,0,160,60'");
  EXPECT_EQ(animation.Frame(), 0u);

  // A new start begins again at frame 0.
  animation.StepScan();
  // The frame is 1 at this point, so a start that failed to reset it would be noticed.
  animation.Stop();
  animation.Start(kTimerScanVideo);
  EXPECT_EQ(animation.Frame(), 0u);
}

TEST(ScanAnimation, RecordingFramesWrapAfterFour) {
  CScanAnimation animation({});
  animation.Start(kTimerRecording);
  std::vector<unsigned> frames;
  for (int i = 0; i < 5; ++i) {
    animation.StepRecording();
    frames.push_back(animation.Frame());
  }
  // The step comes before the reading, so the list begins at 1 and frame 0 appears only after the
  // wrap. Frames here are 80 wide, which puts frame 3 at 240.
  EXPECT_EQ(frames, (std::vector<unsigned>{1, 2, 3, 0, 1}));
  EXPECT_EQ(CScanAnimation::RecordingImage(3),
            L"file = '../default/gif/recording.png' source = '240,0,320,80'");
}

}  // namespace
