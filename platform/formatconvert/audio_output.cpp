/*
 * Chooses the output from the environment and implements the null one, whose Write sleeps until
 * the frames counted so far would have been heard.
 */
#include "platform/formatconvert/audio_output.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/formatconvert/pulse_output.h"

namespace formatconvert {

bool NullAudioOutput::Start(const std::atomic<bool>& /*stop*/) {
  m_frames = 0;
  m_base = Clock::now();
  return true;
}

bool NullAudioOutput::Write(const int16_t* /*samples*/, size_t frames) {
  const auto framesToTime = [](uint64_t n) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(n) / kOutputRate));
  };
  // After a pause the clock restarts from now instead of rushing to catch up.
  const auto now = Clock::now();
  // With 48000 frames written and 3 s gone since m_base, m_base moves on by 2 s, so the next 960
  // frames are due 20 ms from now. Delays up to 200 ms are caught up instead.
  if (now > m_base + framesToTime(m_frames) + std::chrono::milliseconds(200))
    m_base = now - framesToTime(m_frames);
  m_frames += frames;
  std::this_thread::sleep_until(m_base + framesToTime(m_frames));
  return true;
}

bool NullOutputChosen() {
  const char* choice = std::getenv("FORMATCONVERT_OUTPUT");
  return choice && std::strcmp(choice, "null") == 0;
}

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  if (NullOutputChosen()) return std::make_unique<NullAudioOutput>();
  return std::make_unique<PulseAudioOutput>();
}

}  // namespace formatconvert
