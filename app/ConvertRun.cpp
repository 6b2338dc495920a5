#include "app/ConvertRun.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "common/Config.h"
#include "common/FileUtil.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/AudioInfo.h"
#include "engine/MediaConverter.h"
#include "online/ServiceConfig.h"
#include "platform/text.h"

namespace {

constexpr unsigned kInfoFlags = 0x40;
constexpr unsigned kErrorFlags = 0x10;

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Removes the folder only when it is empty (a folder holding saved texts stays).
void RemoveEmptyFolder(const std::wstring& folder) {
  std::error_code ec;
  const std::filesystem::path path(text::ToPathBytes(folder));
  if (std::filesystem::is_directory(path, ec) && std::filesystem::is_empty(path, ec))
    std::filesystem::remove(path, ec);
}

}  // namespace

CConvertRun::CConvertRun(CAudioEngine& engine, CMediaConverter& converter, IConvertRunHost& host,
                         std::atomic<bool>& cancel)
    : m_engine(engine), m_converter(converter), m_host(host), m_cancel(cancel) {}

void CConvertRun::RequestStop(CAudioEngine& engine, CMediaConverter& converter,
                              std::atomic<bool>& cancel) {
  cancel = true;
  engine.SetStopFlag(true);
  converter.SetStop(true);
}

void CConvertRun::ClearStop(CAudioEngine& engine, CMediaConverter& converter,
                            std::atomic<bool>& cancel) {
  cancel = false;
  engine.SetStopFlag(false);
  converter.SetStop(false);
}

int CConvertRun::WholeSeconds(double duration) {
  if (!(duration > 0)) return 0;  // also NaN
  if (duration >= kMaxDurationSeconds) return kMaxDurationSeconds;
  const int whole = static_cast<int>(duration);
  return duration > whole ? whole + 1 : whole;
}

void CConvertRun::Run(int mode, const std::vector<std::wstring>& files) {
  // The cancel flag is cleared by whoever starts the run, before the thread exists, so a stop
  // that comes before the first file is not lost.
  m_successes = 0;
  m_failureShown = false;
  m_lastFileReported = false;
  m_host.SetBatchFolder(std::wstring());

  std::wstring batchFolder;
  if (mode == 1 || mode == 2) {
    if (files.size() > 1) {
      batchFolder = m_host.MakeOutputFolder();
      m_host.SetBatchFolder(batchFolder);
    }
    RunList(mode, files);
  } else if (mode == 3 && !files.empty()) {
    RunRecording(files.front());
  }

  if (m_successes == 0) {
    if (!batchFolder.empty()) RemoveEmptyFolder(batchFolder);
    m_host.Post(WM_CONVERT_FINISHED, static_cast<WPARAM>(mode), kRunEndedWithoutAnySuccess);
  } else if (!m_lastFileReported) {
    m_host.Post(WM_CONVERT_FINISHED, static_cast<WPARAM>(mode), kRunEndedEarlyAfterSuccess);
  }
}

void CConvertRun::RunList(int mode, const std::vector<std::wstring>& files) {
  const int item = mode == 1 ? kItemAudio : kItemVideo;
  const int count = static_cast<int>(files.size());
  for (int i = 0; i < count; ++i) {
    const std::wstring& source = files[i];
    m_host.Post(WM_CONVERT_STARTED, static_cast<WPARAM>(mode), i);
    m_host.Post(WM_SCAN_ANIMATION, 1, item);

    // The list may have changed on disk since it was made: a pipe or a device in a file's
    // place would block the tools.
    if (!IsRegularFile(source)) {
      m_host.ShowBox(L"GetDurationErr", nullptr, kInfoFlags);
      return;
    }
    std::wstring audio = source;
    if (mode == 2) {
      audio = m_converter.ConvertVideoToMp3(source);
      if (audio.empty()) {
        // No sound track (or the tool failed): skipped without a message.
        if (m_cancel) return;
        continue;
      }
    }

    std::wstring path;
    int seconds = 0;
    if (CheckFile(audio, path, seconds) == 0) return;
    if (m_cancel) return;

    if (m_engine.ConvertOnline(path, seconds, g_config.GetLanguageCode(), item)) {
      m_host.StoreSubtitles(source, m_engine.GetSrtEntries());
      ++m_successes;
      m_host.FileConverted(m_engine.GetPartialText(), source, count, i + 1, mode);
      m_lastFileReported = i + 1 == count;
    } else {
      ReportFailure();
    }
    if (m_cancel) return;
  }
}

void CConvertRun::RunRecording(const std::wstring& recording) {
  std::wstring path;
  int seconds = 0;
  if (CheckFile(recording, path, seconds) == 0) return;
  if (m_cancel) return;
  if (m_engine.ConvertOnline(path, seconds, g_config.GetLanguageCode(), kItemRecord)) {
    m_successes = 1;
    m_host.FileConverted(m_engine.GetPartialText(), recording, 1, 1, 3);
    m_lastFileReported = true;
  } else {
    ReportFailure();
  }
}

void CConvertRun::ReportFailure() {
  // A run the user stopped did not fail: it ends without a box.
  if (m_failureShown || m_cancel) return;
  m_failureShown = true;
  std::wstring reason = m_engine.GetLastErrorText();
  // A host that stopped answering while the text was awaited leaves no reason of its own.
  if (reason.empty()) reason = GetLangText(L"NetworkError");
  m_host.ShowBox(L"ConvertError", &reason, kErrorFlags);
}

int CConvertRun::CheckFile(const std::wstring& path, std::wstring& outPath, int& outSeconds) {
  if (!IsRegularFile(path)) {
    m_host.ShowBox(L"GetDurationErr", nullptr, kInfoFlags);
    return 0;
  }
  const uint64_t limit = GetMaxAudioSize();
  if (GetFileSizeBytes(path) > limit) {
    const std::wstring content =
        FormatLangText(L"AudioSizeIsOverContent", FileNameOf(path), static_cast<int>(limit >> 20));
    m_host.ShowBox(L"AudioSizeIsOver", &content, kInfoFlags);
    return 0;
  }

  AudioInfo info;
  m_converter.GetAudioInfo(path, info);
  // A stop that cut the probe short ends the run without blaming the file.
  if (m_cancel) return 0;
  const int seconds = WholeSeconds(info.duration);
  if (seconds <= 0) {
    m_host.ShowBox(L"GetDurationErr", nullptr, kInfoFlags);
    return 0;
  }
  if (seconds >= kMaxDurationSeconds) {
    m_host.ShowBox(L"DurationMax", nullptr, kInfoFlags);
    return 0;
  }
  outPath = path;
  outSeconds = seconds;
  return 1;
}
