/*
 * Fills the settings object from config.ini and writes single values back. Load takes the file
 * path from the data folder, so the folders must be set before it runs; the write methods then
 * reuse that path. The two lookups at the end translate the AudioLang index for speech services.
 */
#include "common/Config.h"

#include "common/AppEnv.h"
#include "platform/filelock.h"
#include "platform/profile.h"
#include "platform/text.h"

CConfig g_config;

void CConfig::Load() {
  path = GetAppDataPath(L"config.ini");
  // Room for any path: a path cut short would name (and create) the wrong folder.
  SavePath = GetPrivateProfileStringW(L"General", L"SavePath", g_desktopFolder, path, 4096);
  // One copy taken under the lock, so the test and the folder creation use the same text.
  std::wstring save = SavePath;
  if (!save.empty()) platform::MakeDirectories(text::ToPathBytes(save), 0755);

  CanUpdate = GetPrivateProfileIntW(L"General", L"CanUpdate", 1, path);
  SplitAudio = GetPrivateProfileIntW(L"General", L"SplitAudio", 0, path);
  RemindWhenCopy = GetPrivateProfileIntW(L"General", L"RemindWhenCopy", 1, path);
  AwareDPI = GetPrivateProfileIntW(L"Main", L"AwareDPI", 0, path);
  AudioLang = GetPrivateProfileIntW(L"General", L"AudioLang", 0, path);
  AutoUpper = GetPrivateProfileIntW(L"General", L"AutoUpper", 1, path);
  Mute = GetPrivateProfileIntW(L"General", L"Mute", 0, path);
  srt = GetPrivateProfileIntW(L"General", L"srt", 1, path);
}

int CConfig::WriteInt(const std::wstring& section, const std::wstring& key, int value) {
  return WriteString(section, key, std::to_wstring(value));
}

int CConfig::WriteString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& value) {
  // The path is empty before Load and when there is no data folder; 0 reports that nothing was
  // written.
  if (path.empty()) return 0;
  return WritePrivateProfileStringW(section, key, value, path);
}

std::string CConfig::GetLanguageCode() const {
  // These indexes are stored in config.ini, so renumbering a case would change the meaning of a
  // saved choice.
  switch (AudioLang.load()) {
    case 1:
      return "zh-CN-shandong";
    case 2:
      return "zh-CN-sichuan";
    case 3:
      return "wuu-CN";
    case 4:
      return "zh-HK";
    case 5:
      return "en-US";
    case 6:
      return "en-GB";
    case 7:
      return "ja-JP";
    case 8:
      return "ko-KR";
    case 9:
      return "fr-FR";
    case 10:
      return "de-DE";
    default:
      return "zh-CN";
  }
}

int CConfig::GetBaiduDevPid() const {
  switch (AudioLang.load()) {
    case 1:
      return 1737;
    case 2:
      return 1837;
    // Indexes from 3 up share this number with 0, although GetLanguageCode tells 3 to 10 apart.
    default:
      return 1537;
  }
}
