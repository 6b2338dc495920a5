#pragma once
// Test fixtures made at test time: speech (espeak-ng) and tones (ffmpeg), and running a program
// from an argument list. Folders for them: ScratchFolder (support/ScratchFolder.h).
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Runs a program (found on PATH) with stdin from /dev/null; true when it exits with 0. Its
// standard output and error go to *output when given, else are dropped.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Spoken English text as a 16 kHz mono 16-bit WAV in the folder; the path, empty on failure.
// espeak-ng's own speed is 175 words a minute.
std::string MakeSpeechWav(const std::string& folder, const std::string& text,
                          const std::string& name = "speech.wav", int wordsPerMinute = 120);
// A sine tone as a 16 kHz mono 16-bit WAV (or any format ffmpeg infers from the name's
// extension, such as ".mp3"); the path, empty on failure.
std::string MakeToneWav(const std::string& folder, double seconds, int frequency = 440,
                        const std::string& name = "tone.wav");
// The duration of a media file in seconds from ffprobe; negative on failure.
double MediaDuration(const std::string& path);
// A "Name:  N kB" line of /proc/PID/FILE ("status" VmRSS, "smaps_rollup" Pss); -1 when missing.
long ProcessKilobytes(pid_t pid, const std::string& file, const std::string& name);
// A /proc file of a process, read whole; empty when the process is gone or ends while it is
// read (the read then fails with ESRCH, which a stream buffer would throw as an exception).
std::string ReadProcessFile(const std::string& path);
// The same from a descriptor opened earlier (closed here).
std::string ReadProcessFile(int fd);

}  // namespace testsupport
