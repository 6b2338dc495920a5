// The one-file conversion operation: measures one file, shows its duration with an estimate of
// the conversion time, and recognises it through the speech-API service or the vendor road
// (chosen by the service configuration), showing the road's error. It blocks its caller and is
// meant for a worker thread. Also the small window helpers around it.
#include <chrono>
#include <cmath>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "common/FileUtil.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "common/PrivateMessages.h"
#include "engine/SpeechApiClient.h"
#include "online/ServiceConfig.h"
#include "online/Update.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

constexpr double kShortAudioSeconds = 60.0;

uint32_t TickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

signed char CMainFrame::ConvertOneFile(const std::wstring& path, int devPid, std::wstring& text,
                                       int& seconds) {
  text.clear();
  seconds = 0;
  if (m_cancel) return 0;
  if (GetFileSizeBytes(path) > GetMaxAudioSize()) return -2;

  AudioInfo info;
  m_converter.GetAudioInfo(path, info);
  const LPARAM mode = m_currentMode;

  if (g_update.onlineConvert != 0) {
    seconds = static_cast<int>(info.duration);
    ::PostMessage(m_hwnd, WM_MEDIA_DURATION, static_cast<WPARAM>(seconds), mode);
    info.start_tick = TickCount();
    CSpeechApiClient client;
    text = client.Recognize(path, devPid, &m_cancel);
    info.end_tick = TickCount();
    if (!text.empty()) return 1;
    if (!client.error.empty()) ShowMessageDlg(m_hwnd, text::FromUtf8(client.error), L"", 0);
    return 0;
  }

  // The vendor road takes 16 kHz mono audio; a failed transcode goes on with the file as it is.
  std::wstring source = path;
  bool converted = false;
  const std::wstring transcoded = m_converter.ChangeCodec(path, info, converted);
  if (converted) {
    source = transcoded;
    info = AudioInfo();
    m_converter.GetAudioInfo(source, info);
  }
  if (m_cancel) return 0;

  seconds = static_cast<int>(info.duration);
  ::PostMessage(m_hwnd, WM_MEDIA_DURATION, static_cast<WPARAM>(seconds), mode);
  info.start_tick = TickCount();
  text = RecognizeAudio(source, devPid, info);
  info.end_tick = TickCount();
  if (!text.empty()) return 1;
  const std::wstring error = m_converter.TakeLastError();
  if (!error.empty()) ShowLangMessage(error, m_hwnd, 0, error);
  return 0;
}

std::wstring CMainFrame::RecognizeAudio(const std::wstring& path, int devPid,
                                        const AudioInfo& info) {
  if (info.duration <= kShortAudioSeconds) return m_converter.ConvertShortAudio(path, devPid);
  std::vector<std::wstring> parts;
  if (g_config.SplitAudio && m_converter.SplitAudioByVad(path, parts)) {
    std::wstring joined;
    for (size_t i = 0; i < parts.size() && !m_cancel; ++i) {
      const std::wstring part = m_converter.ConvertShortAudio(parts[i], devPid);
      DebugPrint(L"[Zorad2Avu] Split %d return = %s\n", static_cast<int>(i + 1), part);
      joined += part;
    }
    return joined;
  }
  return m_converter.ConvertAudioLongTime(path, devPid);
}

std::wstring CMainFrame::FormatDurationText(int seconds) {
  std::wstring text = GetLangText(L"AudioDur") + FormatW(L"%02d:%02d:%02d   ", seconds / 3600,
                                                         seconds / 60 % 60, seconds % 60);
  if (seconds > 60) {
    const int factor = g_config.SplitAudio ? GetSplitDurationFactor() : GetNormalDurationFactor();
    const float estimate = static_cast<float>(seconds) / 60.0f * static_cast<float>(factor);
    text += GetLangText(L"AboutDur") + FormatSeconds(static_cast<int>(std::lround(estimate)));
  }
  return text;
}

std::wstring CMainFrame::FormatSeconds(int s) {
  if (s < 60) return FormatW(L"%d%s", s, GetLangText(L"Second"));
  if (s < 3600) {
    if (s % 60 == 0) return FormatW(L"%d%s", s / 60, GetLangText(L"Minute"));
    const float minutes = static_cast<float>(s % 60) / 60.0f + static_cast<float>(s / 60);
    return FormatW(L"%.1f%s", minutes, GetLangText(L"Minute"));
  }
  if (s % 3600 == 0) return FormatW(L"%d%s", s / 3600, GetLangText(L"Hour"));
  const float hours = static_cast<float>(s % 3600) / 3600.0f + static_cast<float>(s / 3600);
  return FormatW(L"%.1f%s", hours, GetLangText(L"Hour"));
}

int CMainFrame::GetTextWidth(const std::wstring& text) {
  const SIZE size = m_pm.MeasureText(5, text);
  if (size.cx <= 0) return 0;
  CDPI* dpi = m_pm.GetDPIObj();
  return dpi ? dpi->ScaleBack(size.cx) : size.cx;
}

void CMainFrame::ClearFileList() {
  if (auto* list = FindControl<CListUI>(L"listFiles")) list->RemoveAll();
}

// Windows filters messages between processes of different integrity; no such filter exists
// here, so there is nothing to change.
int CallChangeWindowMessageFilter(UINT, DWORD) { return 0; }
