#pragma once
// Measures media files with the prober (ffprobe) and extracts a video's sound track with the
// transcoder (ffmpeg). Both tools run as child processes with time-outs; a stop request ends
// the running tool at once.
//
// It also holds the vendor recognition road (MediaConverterVendor.cpp): short audio goes to the
// vendor's short-audio recognition; longer audio is cut at its pauses by the splitter ("vad" of
// the tools folder) and each part recognised as short audio, or stored in the vendor's object
// storage and recognised as a long-audio task polled until it ends. Audio that does not fit is
// first transcoded to 16 kHz mono 16-bit raw audio. Everything blocks the caller's thread.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
  // The last error, emptied.
  std::wstring TakeLastError() { return std::exchange(m_lastError, std::wstring()); }

  // ---- Vendor recognition road --------------------------------------------------------
  // The text of audio of at most 60 seconds; empty on failure (the last error tells why).
  std::wstring ConvertShortAudio(const std::wstring& path, int devPid);
  // The same through the vendor's pro recognition (model 80001).
  std::wstring ConvertShortAudioFar(const std::wstring& path);
  // The text of a long-audio task: upload, task, polls until it ends, the object deleted.
  std::wstring ConvertAudioLongTime(const std::wstring& path, int devPid);
  // The vendor's access token for long-audio tasks, requested anew each time; empty on failure.
  std::string GetLongAudioToken();
  // The id of a new long-audio task for the stored audio's address; empty on failure.
  std::string CreateLongAudioTask(const std::string& audioUrl, const std::string& format,
                                  const std::string& token, int devPid);
  // 1 finished (its text appended to result), 0 still running, -1 failed or unreadable.
  int QueryLongAudioTask(const std::string& token, const std::string& taskId, std::wstring& result,
                         int devPid);
  // Cuts the audio at its pauses into the work folder's "split" folder; true with more than one
  // part, listed in order in parts.
  bool SplitAudioByVad(const std::wstring& path, std::vector<std::wstring>& parts);
  // Appends the folder's "*.pcm" files and sorts the whole list by creation time, then name.
  void ListSplitFiles(const std::wstring& folder, std::vector<std::wstring>& files);
  // Transcodes audio that does not fit the vendor's 16 kHz mono raw audio into the work folder's
  // "new_codec.pcm" and returns that path; empty when nothing was needed (converted false, no
  // error) or the transcode failed (converted false, the last error set).
  std::wstring ChangeCodec(const std::wstring& path, const AudioInfo& info, bool& converted);
  // The text of a short-audio reply; empty with the last error set on failure.
  std::wstring ParseRecognizeResult(const Json::Value& reply);

  void SetSplitterPath(const std::wstring& splitter) { m_splitterPath = splitter; }
  // Pause between long-audio task queries.
  void SetLongAudioPollInterval(int ms) { m_longAudioPollMs = ms; }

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
  std::wstring ShortAudio(const std::wstring& path, const std::string& devPid, bool pro);
  // Fills the last error from an exception thrown while a vendor reply was read.
  void SetJsonError(const std::exception& error);

  std::atomic<bool> m_stop{false};
  std::wstring m_lastError;
  std::wstring m_proberPath;
  std::wstring m_transcoderPath;
  std::wstring m_workFolder;
  int m_probeTimeoutMs = kProbeTimeoutMs;
  int m_extractTimeoutMs = kExtractTimeoutMs;
  std::wstring m_splitterPath;
  int m_longAudioPollMs = 1500;
};

// The transcoder's arguments after the program for the record's format ("-y -i SOURCE ..."):
// empty when the audio fits as it is or the format is not one the road transcodes.
std::vector<std::string> TranscodeArguments(const AudioInfo& info, const std::string& source,
                                            const std::string& target);
// 0 with the file's bytes in out, -1 when it cannot be read.
int ReadFileContent(const std::wstring& path, std::string& out);
// The file's creation time (its change time where the file system keeps none) in 100-ns units
// since 1601; 0 when the file is not found.
uint64_t GetFileCreationTime(const std::wstring& path);
bool CompareFileCreationTime(const std::wstring& a, const std::wstring& b);
std::string IntToString(int value);
// Deletes each listed file that exists; the list's length.
size_t DeleteFiles(const std::vector<std::wstring>& paths);

// Reads the prober's JSON description (codec, channels, duration, sample rate and bit rate of
// the first stream) into info; true when it described the streams. A description that could not
// be read sets lastError.
bool ReadProbeOutput(const std::string& output, AudioInfo& info, std::wstring& lastError);

// The number at the start of the text as a stream extraction reads it (leading blanks
// skipped, the longest numeric prefix taken); 0 when there is none.
double StringToDouble(const std::string& text);
int StringToInt(const std::string& text);
