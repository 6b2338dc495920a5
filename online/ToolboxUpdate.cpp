/*
 * Decides whether the toolbox list is due for a refresh and, if so, fetches, checks and installs a
 * new one. RunToolboxUpdate goes from the version page to a temporary file, then to the archive
 * check, the rename and last the registry values, and leaves at the first step that fails. The
 * registry therefore describes only a list that is already in place.
 */
#include "online/ToolboxUpdate.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "common/AppEnv.h"
#include "common/CurlClient.h"
#include "common/DownLoad.h"
#include "common/Log.h"
#include "common/ServiceSettings.h"
#include "common/Version.h"
#include "online/SavedAccount.h"
#include "online/ToolboxData.h"
#include "online/Update.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/ResourceArchive.h"

namespace {

uint32_t TodayOfMonth() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return static_cast<uint32_t>(local.tm_mday);
}

bool IsUsableArchive(const std::wstring& path) {
  std::string bytes;
  if (!ReadToolboxList(path, bytes)) return false;
  // Opening the archive is not enough: "skin.xml" must also be readable with the configured
  // password, or the list is refused.
  auto archive = ResourceArchive::FromMemory(
      bytes.data(), bytes.size(), GetServiceSetting(L"Credentials", L"ResourcePassword"));
  return archive && archive->Read(L"skin.xml").has_value();
}

}  // namespace

bool IsToolboxRefreshDue() {
  if (!ToolboxDataExists()) return true;  // a lost list is fetched again at once
  uint32_t day = 0;
  // No month has a day 0, so a missing value makes the refresh due.
  if (!RegGetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay", day)) day = 0;
  return (day & 0xFFFF) != TodayOfMonth();
}

ToolboxRefresh RunToolboxUpdate(const ToolboxUpdateArgs& args) {
  const std::wstring versionUrl = ToolboxListUrl(args.code, L"version.html");
  if (versionUrl.empty()) return ToolboxRefresh::NoNewVersion;
  const std::wstring version = AnnouncedVersion(FetchUrlText(versionUrl, 0));
  // Taken before the rename, because afterwards the file exists in either case and the first
  // archive could not be told from a later one.
  const bool existedBefore = ToolboxDataExists();
  const std::wstring present = existedBefore ? GetToolboxVersion() : std::wstring();
  if (version.empty() || CompareVersionText(version, present) <= 0)
    return ToolboxRefresh::NoNewVersion;

  const std::wstring target = GetAppDataPath(L"toolbox.dat");
  if (target.empty()) return ToolboxRefresh::DownloadFailed;
  // The temporary file lies in the target's own folder, so the rename can replace the old list in
  // one step without copying.
  const std::wstring temporary = target + L".tmp";
  std::remove(text::ToPathBytes(temporary).c_str());
  CDownLoad download;
  // A plain pointer is enough here: args holds the shared flag for as long as the download runs.
  download.stop = args.stop.get();
  download.maxBytes = kMaxToolboxListBytes;
  if (download.Download(ToolboxListUrl(args.code, L"toolbox.zip"), temporary, kCreateAlways) != 0) {
    std::remove(text::ToPathBytes(temporary + L".upd").c_str());
    if (download.tooLarge)
      WriteLog(L"toolbox list refused: more than %llu bytes",
               static_cast<unsigned long long>(kMaxToolboxListBytes));
    else
      WriteLog(L"toolbox list download failed");
    return ToolboxRefresh::DownloadFailed;
  }
  if (!IsUsableArchive(temporary)) {
    std::remove(text::ToPathBytes(temporary).c_str());
    WriteLog(L"downloaded toolbox list is not a readable archive");
    return ToolboxRefresh::BadArchive;
  }
  if (std::rename(text::ToPathBytes(temporary).c_str(), text::ToPathBytes(target).c_str()) != 0) {
    std::remove(text::ToPathBytes(temporary).c_str());
    return ToolboxRefresh::DownloadFailed;
  }
  // Written earlier, the new version would make the next check find nothing newer even though the
  // rename had failed.
  RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxVersion", version);
  RegSetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay", TodayOfMonth());
  // The window may have been closed while the download ran.
  if (!existedBefore && args.notifyWnd && IsWindow(args.notifyWnd))
    PostMessage(args.notifyWnd, args.message, 0, 0);
  return ToolboxRefresh::Replaced;
}

void ToolboxUpdateThread(ToolboxUpdateArgs* args) {
  std::unique_ptr<ToolboxUpdateArgs> owned(args);
  RunToolboxUpdate(*owned);
}
