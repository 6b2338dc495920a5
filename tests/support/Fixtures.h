#pragma once
// Test fixtures made at test time: a private temporary folder, speech (espeak-ng) and tones
// (ffmpeg), and running a program from an argument list.
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder (mode 0700) under $TMPDIR or /tmp, removed with everything in it on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program (found on PATH) with stdin from /dev/null; true when it exits with 0. Its
// standard output and error go to *output when given, else are dropped.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Spoken English text as a 16 kHz mono 16-bit WAV in the folder; the path, empty on failure.
std::string MakeSpeechWav(const std::string& folder, const std::string& text,
                          const std::string& name = "speech.wav");
// A sine tone as a 16 kHz mono 16-bit WAV (or any format ffmpeg infers from the name's
// extension, such as ".mp3"); the path, empty on failure.
std::string MakeToneWav(const std::string& folder, double seconds, int frequency = 440,
                        const std::string& name = "tone.wav");
// The duration of a media file in seconds from ffprobe; negative on failure.
double MediaDuration(const std::string& path);

std::string ReadFileBytes(const std::string& path);

}  // namespace testsupport
