#pragma once
// Measures media files with the prober (ffprobe) and extracts a video's sound track with the
// transcoder (ffmpeg). Both tools run as child processes with time-outs; a stop request ends
// the running tool at once.
#include <atomic>
#include <string>

#include "engine/AudioInfo.h"

class CMediaConverter {
 public:
  static constexpr int kProbeTimeoutMs = 60 * 1000;
  static constexpr int kExtractTimeoutMs = 30 * 60 * 1000;
  // The prober's output kept; a description of many streams with tags fits easily.
  static constexpr size_t kProbeOutputCap = 8 * 1024 * 1024;

  CMediaConverter();

  // Fills info for the file; true when the prober described it (or for the work folder's
  // "v2a.pcm", which is raw 16 kHz mono 16-bit audio). On failure GetLastErrorText() tells
  // why when the prober's description could not be read.
  bool GetAudioInfo(const std::wstring& path, AudioInfo& info);
  // Writes the video's sound track as "v2a.mp3" in the work folder and returns that path;
  // empty when the video has no sound, the transcoder failed, ran too long or was stopped.
  std::wstring ConvertVideoToMp3(const std::wstring& videoPath);
  // The prober's JSON description of the file's streams; empty when it could not run.
  std::string RunFfprobe(const std::wstring& path);
  // The file's extension when it has exactly three characters, lower case, without the dot.
  std::string GetAudioFormat(const std::wstring& path);

  const std::wstring& GetLastErrorText() const { return m_lastError; }

  // Ends a running tool and keeps later ones from running until cleared. Any thread.
  void SetStop(bool stop) { m_stop = stop; }
  bool IsStopped() const { return m_stop; }

  // Set-up for other installations and for tests. Empty values (the default) mean: the tools
  // found by FindTool, and the work folder g_tempFolder.
  void SetToolPaths(const std::wstring& prober, const std::wstring& transcoder);
  void SetWorkFolder(const std::wstring& folder);
  void SetTimeouts(int probeMs, int extractMs);

 private:
  std::wstring ProberPath() const;
  std::wstring TranscoderPath() const;
  std::wstring WorkFolder() const;

  std::atomic<bool> m_stop{false};
  std::wstring m_lastError;
  std::wstring m_proberPath;
  std::wstring m_transcoderPath;
  std::wstring m_workFolder;
  int m_probeTimeoutMs = kProbeTimeoutMs;
  int m_extractTimeoutMs = kExtractTimeoutMs;
};

// Reads the prober's JSON description (codec, channels, duration, sample rate and bit rate of
// the first stream) into info; true when it described the streams. A description that could not
// be read sets lastError.
bool ReadProbeOutput(const std::string& output, AudioInfo& info, std::wstring& lastError);

// The number at the start of the text as a stream extraction reads it (leading blanks
// skipped, the longest numeric prefix taken); 0 when there is none.
double StringToDouble(const std::string& text);
int StringToInt(const std::string& text);
