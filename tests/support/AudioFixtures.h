#pragma once
// Media files made at test time with the ffmpeg command-line tool.
#include <string>

// A 440 Hz sine tone (the format follows the file's extension: .wav, .mp3, ...).
bool MakeToneFile(const std::string& path, double seconds);
// A small video (test pattern) with or without a sine-tone sound track.
bool MakeVideoFile(const std::string& path, double seconds, bool withSound);
