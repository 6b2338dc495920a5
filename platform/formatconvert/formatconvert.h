#pragma once
// Exports of the player library (C linkage, C calling convention).
// Sound goes to the sound server's default output; with FORMATCONVERT_OUTPUT=null in the
// environment it is discarded at real-time pace instead (runs without sound hardware).
#ifdef __cplusplus
extern "C" {
#endif

#if defined(FORMATCONVERT_BUILD)
#define FORMATCONVERT_API __attribute__((visibility("default")))
#else
#define FORMATCONVERT_API
#endif

// Values for FFmpeg_SetState.
enum { FFMPEG_STATE_PAUSE = 2, FFMPEG_STATE_STOP = 4, FFMPEG_STATE_RESUME = 6 };

// Results of FFmpeg_Play.
enum {
  FFMPEG_PLAY_OK = 0,            // played to the end or stopped
  FFMPEG_PLAY_OPEN_FAILED = -1,  // no such file, or not a media file
  FFMPEG_PLAY_NO_AUDIO = -2,     // the file has no sound track
  FFMPEG_PLAY_DECODE_FAILED = -3,
  FFMPEG_PLAY_OUTPUT_FAILED = -4,
  FFMPEG_PLAY_SUPERSEDED = -5  // a newer FFmpeg_Play started before this one could
};

// Plays the sound of an audio or video file (path in UTF-8) and returns when playback has
// ended or was stopped. One file plays at a time: a new call stops the current one first.
// The first, third and fourth arguments are reserved (0, 0, 1).
FORMATCONVERT_API int FFmpeg_Play(int reserved, const char* path, int reserved2, int reserved3);
// Opens the sound output ahead of the first playback, so that it starts as promptly as later
// ones; returns without waiting. Optional: FFmpeg_Play opens the output itself when needed.
// The output stays open, idle between playbacks, until the library is unloaded.
FORMATCONVERT_API void FFmpeg_Prepare(void);
// Pauses (2), stops (4) or resumes (6) the current playback.
FORMATCONVERT_API void FFmpeg_SetState(int state);
// True from the start of playback until FFmpeg_Play returns, paused or not.
FORMATCONVERT_API bool FFmpeg_IsPlaying(void);
// The position of the current playback in seconds (0 when nothing plays): how much of the file
// has been heard, so it stays at 0 until the output plays the first sound.
FORMATCONVERT_API double FFmpeg_CurrentTime(void);
// Volume 0-100 (clamped), applied to the current and later playbacks.
FORMATCONVERT_API void FFmpeg_SetVolume(int volume);
// Non-zero mutes, zero unmutes.
FORMATCONVERT_API void FFmpeg_SetMute(int mute);

#ifdef __cplusplus
}
#endif
