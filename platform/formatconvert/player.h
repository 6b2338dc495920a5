#pragma once
// The one playback the library runs at a time, and the controls that reach it.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace formatconvert {

struct PlayerControls {
  std::atomic<bool> playing{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> stop{false};
  std::atomic<double> position{0.0};
  std::atomic<int> volume{100};
  std::atomic<bool> mute{false};
  std::atomic<uint64_t> latestRequest{0};  // the newest FFmpeg_Play call
  std::mutex playLock;                     // held by the playback in progress
};

PlayerControls& Controls();

// Starts opening the output, unless a playback is in progress; returns at once.
void PrepareOutput();

// Decodes path's sound and plays it; returns one of the FFMPEG_PLAY_* results.
int PlayFile(const char* path);

}  // namespace formatconvert
