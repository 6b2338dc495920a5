#pragma once
// Media files made at test time with the ffmpeg command-line tool.
#include <string>

// A 440 Hz sine tone (the format follows the file's extension: .wav, .mp3, ...).
bool MakeToneFile(const std::string& path, double seconds);
// A small video (test pattern) with or without a sine-tone sound track.
bool MakeVideoFile(const std::string& path, double seconds, bool withSound);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};
