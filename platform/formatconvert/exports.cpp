/*
 * Forwards the C interface to the player; apart from play and prepare, the calls only read or set
 * the shared controls, which a running playback checks between short pieces of sound.
 */
#include <algorithm>

#include "platform/formatconvert/formatconvert.h"
#include "platform/formatconvert/player.h"

using formatconvert::Controls;

extern "C" {

int FFmpeg_Play(int /*reserved*/, const char* path, int /*reserved2*/, int /*reserved3*/) {
  return formatconvert::PlayFile(path);
}

void FFmpeg_Prepare(void) { formatconvert::PrepareOutput(); }

void FFmpeg_SetState(int state) {
  switch (state) {
    case FFMPEG_STATE_PAUSE:
      Controls().paused = true;
      break;
    case FFMPEG_STATE_RESUME:
      Controls().paused = false;
      break;
    case FFMPEG_STATE_STOP:
      // Stays set until the next PlayFile clears it, so a stop given while nothing plays does not
      // carry over.
      Controls().stop = true;
      break;
    default:
      break;
  }
}

bool FFmpeg_IsPlaying(void) { return Controls().playing.load(); }

double FFmpeg_CurrentTime(void) {
  return Controls().playing.load() ? Controls().position.load() : 0.0;
}

void FFmpeg_SetVolume(int volume) { Controls().volume = std::clamp(volume, 0, 100); }

void FFmpeg_SetMute(int mute) { Controls().mute = mute != 0; }

}  // extern "C"
