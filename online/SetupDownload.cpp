/*
 * Builds the list of changes newer than the installed version from a JSON reply, and downloads the
 * installer followed by its detached signature. During the installer's transfer ProgressPoster
 * turns byte counts into percentages and hands them to the shared SetupDownloadState, whose poster
 * passes them on. The same state carries the stop flag, which both transfers are given and
 * DownloadSetup tests between its steps. The signature is only fetched here, not checked.
 */
#include "online/SetupDownload.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "common/CurlHttp.h"
#include "common/DownLoad.h"
#include "common/JsonFields.h"
#include "common/ServiceSettings.h"
#include "common/TextUtil.h"
#include "common/Version.h"
#include "online/InstallerLaunch.h"
#include "online/StatsReporter.h"
#include "online/Update.h"
#include "platform/text.h"

namespace {

constexpr int kActionSetupDownloaded = 4;

class ProgressPoster : public IDownLoadCallBack {
 public:
  explicit ProgressPoster(SetupDownloadState& state) : state_(state) {}
  int OnHttpStatus(int, uintptr_t) override { return 0; }
  int OnContentLength(const std::wstring&, uint64_t, uintptr_t) override { return 0; }
  int OnProgress(bool, int, uint64_t done, uint64_t total, uintptr_t) override {
    if (state_.stop) return 1;
    state_.Post(WM_DOWNLOAD_PROGRESS, static_cast<WPARAM>(DownloadPercent(done, total)));
    return 0;
  }
  int OnComplete(uintptr_t) override { return 0; }

 private:
  SetupDownloadState& state_;
};

// Json's asString throws for an array or object, so those are turned away first. A missing member
// reads as null and becomes an empty text, which counts as success.
bool AsText(const Json::Value& value, std::string& text) {
  if (value.isArray() || value.isObject()) return false;
  text = value.asString();
  return true;
}

void Remove(const std::wstring& path) { std::remove(text::ToPathBytes(path).c_str()); }

}  // namespace

bool IsVersionNewer(const std::wstring& version, const std::wstring& installed) {
  return CompareVersionText(version, installed) > 0;
}

// Rounds to the nearest whole percent: 2 of 3 bytes gives 66.67 + 0.5, cut to 67. So 100 can
// appear from 99.5 percent on, before the last byte. An unknown total (0) gives 0, and done beyond
// total stays at 100.
int DownloadPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return static_cast<int>(std::min(percent, 100.0) + 0.5);
}

std::wstring BuildChangelog(const std::string& reply, const std::wstring& installed) {
  std::wstring log;
  if (reply.empty() || reply[0] != '[') return log;
  Json::Value entries;
  if (!ParseJsonValue(reply, entries) || !entries.isArray()) return log;
  // Values convert to text as the JSON library converts them; an array or object where a text
  // belongs (or an element that is not an object) ends the list, keeping what came before.
  bool added = false;
  for (const Json::Value& entry : entries) {
    std::string version, date;
    if (!entry.isObject() || !AsText(entry["version"], version) || !AsText(entry["date"], date))
      break;
    const std::wstring versionText = text::FromUtf8(version);
    // Skips rather than stops, so the entries may come in any order.
    if (!IsVersionNewer(versionText, installed)) continue;
    // Two entries with lines a, b and c read "- 2.1 (date)", a, b, an empty line, "- 2.0 (date)",
    // c; no break follows the last line.
    if (added) log += L"\r\n\r\n";
    log += L"- " + versionText + L" (" + text::FromUtf8(date) + L")\r\n";
    added = true;
    const Json::Value& content = entry["content"];
    if (!content.isArray()) continue;
    bool first = true;
    for (const Json::Value& line : content) {
      std::string lineText;
      if (!AsText(line, lineText)) return log;
      if (!first) log += L"\r\n";
      log += Utf8ToWide(lineText);
      first = false;
    }
  }
  return log;
}

std::wstring LoadChangelog() {
  CCurlHttp http;
  const std::string reply =
      http.Get(text::ToUtf8(UpdateHostUrl(L"version.htm")),
               text::ToUtf8(GetServiceSetting(L"Credentials", L"BasicUser")),
               text::ToUtf8(GetServiceSetting(L"Credentials", L"BasicPassword")));
  return BuildChangelog(reply, GetInstalledVersion());
}

void SetupDownloadState::Post(UINT message, WPARAM wParam) {
  // The lock is held while the poster runs, so once SetPoster returns, the earlier poster is no
  // longer running and won't be called again. A poster must not call Post or SetPoster on the same
  // state: the mutex is not recursive.
  std::lock_guard<std::mutex> guard(lock_);
  if (poster_) poster_(message, wParam);
}

void SetupDownloadState::SetPoster(std::function<void(UINT, WPARAM)> poster) {
  std::lock_guard<std::mutex> guard(lock_);
  poster_ = std::move(poster);
}

void DownloadSetup(const std::shared_ptr<SetupDownloadState>& state) {
  const std::wstring path = GetSetupPath();
  const std::wstring signature = path + L".sig";
  // Both old files go first, so an earlier signature never stands beside a new installer.
  Remove(path);
  Remove(signature);
  ProgressPoster poster(*state);
  CDownLoad download;
  download.callback = &poster;
  download.stop = &state->stop;
  download.maxBytes = kMaxInstallerBytes;
  bool ok = download.Download(UpdateHostUrl(L"QelATConvertSetup.exe"), path, kCreateAlways) == 0;
  if (ok && !state->stop) {
    CDownLoad signatureDownload;
    signatureDownload.stop = &state->stop;
    signatureDownload.maxBytes = kMaxSignatureBytes;
    ok = signatureDownload.Download(UpdateHostUrl(L"QelATConvertSetup.exe.sig"), signature,
                                    kCreateAlways) == 0;
  }
  // A stop that arrives after the last transfer still counts: the files are removed and no message
  // is posted.
  if (ok && state->stop) ok = false;
  if (!ok) {
    if (!state->stop) state->Post(WM_DOWNLOAD_FAILED, 0);
    Remove(path + L".upd");
    Remove(signature + L".upd");
    Remove(path);
    Remove(signature);
  } else {
    g_stats.SendAction(kActionSetupDownloaded, false);
    state->Post(WM_DOWNLOAD_COMPLETE, 0);
  }
  // Set last, after the clean-up and the final message, so a receiver of that message may still
  // see it false.
  state->finished = true;
}
