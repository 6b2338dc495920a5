#include "engine/MediaConverter.h"

#include <json/json.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "common/AppEnv.h"
#include "common/FileUtil.h"
#include "common/JsonFields.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr wchar_t kExtractedSound[] = L"v2a.mp3";
constexpr wchar_t kExtractedPcm[] = L"v2a.pcm";
// Both tools end promptly on SIGTERM unless blocked; a stop should not wait long for them.
constexpr int kTermGraceMs = 300;

// Tools get absolute paths only, so a name such as "-i.mp4" is never read as an option.
std::string AbsolutePathBytes(const std::wstring& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(text::ToPathBytes(path), ec);
  return ec ? std::string() : absolute.string();
}

// A member of the prober's description as text: numbers and booleans as they are written;
// false for an array, an object or a stream that is no object.
bool ProbeText(const Json::Value& stream, const char* key, std::string& out) {
  if (!stream.isNull() && !stream.isObject()) return false;
  const Json::Value& value = JsonMember(stream, key);
  if (value.isArray() || value.isObject()) return false;
  out = JsonValueText(value);
  return true;
}

template <typename Number>
Number ReadLeadingNumber(const std::string& text) {
  std::istringstream stream(text);
  Number value = 0;
  stream >> value;
  return value;
}

}  // namespace

double StringToDouble(const std::string& text) { return ReadLeadingNumber<double>(text); }
int StringToInt(const std::string& text) { return ReadLeadingNumber<int>(text); }

CMediaConverter::CMediaConverter() = default;

void CMediaConverter::SetToolPaths(const std::wstring& prober, const std::wstring& transcoder) {
  m_proberPath = prober;
  m_transcoderPath = transcoder;
}

void CMediaConverter::SetWorkFolder(const std::wstring& folder) { m_workFolder = folder; }

void CMediaConverter::SetTimeouts(int probeMs, int extractMs) {
  m_probeTimeoutMs = probeMs;
  m_extractTimeoutMs = extractMs;
}

std::wstring CMediaConverter::ProberPath() const {
  return m_proberPath.empty() ? process::FindTool(L"ffprobe") : m_proberPath;
}

std::wstring CMediaConverter::TranscoderPath() const {
  return m_transcoderPath.empty() ? process::FindTool(L"ffmpeg") : m_transcoderPath;
}

std::wstring CMediaConverter::WorkFolder() const {
  return m_workFolder.empty() ? g_tempFolder : m_workFolder;
}

std::string CMediaConverter::GetAudioFormat(const std::wstring& path) {
  // The extension is the last dot of the file name and what follows it, unless a blank
  // follows that dot.
  const size_t nameStart =
      path.find_last_of(L'/') == std::wstring::npos ? 0 : path.find_last_of(L'/') + 1;
  size_t dot = std::wstring::npos;
  for (size_t i = nameStart; i < path.size(); ++i) {
    if (path[i] == L'.')
      dot = i;
    else if (path[i] == L' ')
      dot = std::wstring::npos;
  }
  if (dot == std::wstring::npos) return {};
  const std::string extension = text::ToUtf8(path.substr(dot));
  if (extension.size() != 4) return {};
  std::string format = extension.substr(1);
  for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return format;
}

std::string CMediaConverter::RunFfprobe(const std::wstring& path) {
  const std::wstring prober = ProberPath();
  const std::string file = AbsolutePathBytes(path);
  if (prober.empty() || path.empty() || file.empty() || m_stop) return {};

  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.outputCap = kProbeOutputCap;
  options.timeoutMs = m_probeTimeoutMs;
  options.cancel = &m_stop;
  options.termGraceMs = kTermGraceMs;
  process::RunResult run = process::Run(
      {text::ToPathBytes(prober), "-v", "quiet", "-print_format", "json", "-show_streams", file},
      options);
  // The prober ends with 1 for a file it could not read; its output then says so.
  if (!run.ExitedWith(0) && !run.ExitedWith(1)) return {};
  const size_t nul = run.out.find('\0');
  if (nul != std::string::npos) run.out.resize(nul);
  return std::move(run.out);
}

bool ReadProbeOutput(const std::string& output, AudioInfo& info, std::wstring& lastError) {
  if (output.empty() || output[0] != '{') return false;
  Json::Value root;
  if (!ParseJsonValue(output, root)) return false;
  try {
    const Json::Value& streams = JsonMember(root, "streams");
    if (!streams.isArray()) return false;
    // An empty array reads as a stream without members; the members are taken in order until
    // one of an unexpected kind.
    const Json::Value& first = JsonElement(streams, 0);
    std::string duration, sampleRate;
    const bool read =
        ProbeText(first, "codec_name", info.codec_name) &&
        ReadJsonInt(first, "channels", info.channels) && ProbeText(first, "duration", duration) &&
        ProbeText(first, "sample_rate", sampleRate) && ProbeText(first, "bit_rate", info.bit_rate);
    info.duration = StringToDouble(duration);
    info.sample_rate = StringToInt(sampleRate);
    if (!read) {
      lastError = L"JsonFormatErr";
      return false;
    }
    return true;
  } catch (const std::exception&) {
    lastError = GetLangText(L"UnknowErr");
  }
  return false;
}

bool CMediaConverter::GetAudioInfo(const std::wstring& path, AudioInfo& info) {
  info.format = GetAudioFormat(path);
  bool described = ReadProbeOutput(RunFfprobe(path), info, m_lastError);

  if (info.format == "pcm") {
    // Raw 16 kHz mono 16-bit audio: 32,000 bytes a second.
    info.duration = static_cast<float>(GetFileSizeBytes(path)) / 32000.0f;
    const std::wstring workFolder = WorkFolder();
    // The extracted sound track and the vendor road's transcode are raw 16 kHz mono audio.
    if (!described && !workFolder.empty() &&
        (path == workFolder + L"/" + kExtractedPcm || path == workFolder + L"/new_codec.pcm")) {
      info.channels = 1;
      info.sample_rate = 16000;
      described = true;
    }
  }

  WriteLog(L"get audio information: type=%s channels=%d duration=%f rate=%d", info.format,
           info.channels, info.duration, info.sample_rate);
  return described;
}

std::wstring CMediaConverter::ConvertVideoToMp3(const std::wstring& videoPath) {
  const std::wstring workFolder = WorkFolder();
  if (workFolder.empty()) return {};
  const std::wstring target = workFolder + L"/" + kExtractedSound;

  // The transcoder is not told to overwrite, so an old file must go first.
  std::error_code ec;
  const std::filesystem::path targetPath(text::ToPathBytes(target));
  if (std::filesystem::exists(std::filesystem::symlink_status(targetPath, ec)) &&
      !std::filesystem::remove(targetPath, ec))
    return {};

  bool converted = false;
  const std::wstring transcoder = TranscoderPath();
  const std::string video = AbsolutePathBytes(videoPath);
  if (!transcoder.empty() && !videoPath.empty() && !video.empty() && !m_stop) {
    process::RunOptions options;
    options.timeoutMs = m_extractTimeoutMs;
    options.cancel = &m_stop;
    options.termGraceMs = kTermGraceMs;
    const process::RunResult run =
        process::Run({text::ToPathBytes(transcoder), "-nostdin", "-i", video, "-f", "mp3", "-vn",
                      AbsolutePathBytes(target)},
                     options);
    converted = run.ExitedWith(0);
  }

  WriteLog(L"'%s' video convert pcm, result=%d", videoPath, converted ? 1 : 0);
  return converted ? target : std::wstring();
}
