/*
 * Picks values out of a toolbox item's text, checks them and turns them into paths, addresses and
 * arguments. GetKeyValue is the base: the install path and the button's caption both start from a
 * pair it finds. IsPlainFileName is the shared gate before a value is joined to a registry key or
 * a download address, and a refused value yields an empty string. No state is kept here between
 * calls.
 */
#include "online/ToolboxData.h"

#include <sys/stat.h>

#include <cwctype>

#include "common/AppEnv.h"
#include "common/OpenUrl.h"
#include "common/RefusedFiles.h"
#include "common/ServiceSettings.h"
#include "common/TextUtil.h"
#include "online/SavedAccount.h"
#include "platform/filelock.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

bool HasControlCharacter(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(text::ToPathBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "from" must not exceed a.size(), or the unsigned subtraction wraps round to a huge length.
bool EqualNoCase(const std::wstring& a, size_t from, const std::wstring& b) {
  if (a.size() - from < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (std::towlower(a[from + i]) != std::towlower(b[i])) return false;
  return true;
}

std::wstring ToolboxHost() {
  std::wstring base = GetServiceSetting(L"Hosts", L"ToolboxHost");
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base;
}

}  // namespace

// With key "url", "exe=a.exe;URL=x?b=1" fails on the first pair (0 to 9), goes on at 10 and
// returns "x?b=1". A matching pair with nothing after its "=" also ends the search, with an empty
// result.
std::wstring GetKeyValue(const std::wstring& data, const std::wstring& key) {
  const std::wstring prefix = key + L"=";
  size_t begin = 0;
  while (begin <= data.size()) {
    size_t end = data.find(L';', begin);
    if (end == std::wstring::npos) end = data.size();
    if (end > begin && end - begin >= prefix.size() && EqualNoCase(data, begin, prefix))
      return data.substr(begin + prefix.size(), end - begin - prefix.size());
    // For the last pair end is data.size(), so this step passes the size and ends the loop.
    begin = end + 1;
  }
  return L"";
}

std::wstring GetToolInstallPath(const std::wstring& data) {
  const std::wstring key = GetKeyValue(data, L"regedit");
  // Checked before joining, so a value holding a separator cannot name a key deeper below
  // "Software".
  if (!IsPlainKeyName(key)) return L"";
  std::wstring path;
  if (!RegGetString(RegRoot::LocalMachine, L"Software\\" + key, L"Path", path)) return L"";
  return path;
}

std::wstring GetToolboxVersion() {
  std::wstring version;
  if (!RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxVersion", version))
    return L"";
  return version;
}

bool ToolboxDataExists() {
  const std::wstring path = GetAppDataPath(L"toolbox.dat");
  struct stat st {};
  if (stat(text::ToPathBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) <= kMaxToolboxListBytes) return true;
  LogRefusedFile(path, static_cast<uint64_t>(st.st_size), kMaxToolboxListBytes);
  return false;
}

bool ReadToolboxList(const std::wstring& path, std::string& bytes) {
  uint64_t refused = 0;
  if (!platform::ReadWholeFile(text::ToPathBytes(path), bytes, kMaxToolboxListBytes, &refused)) {
    if (refused) LogRefusedFile(path, refused, kMaxToolboxListBytes);
    bytes.clear();
    return false;
  }
  return !bytes.empty();
}

bool IsToolLinkUrl(const std::wstring& url) {
  return IsWebUrl(url) && url.find(L' ') == std::wstring::npos;
}

bool IsPlainFileName(const std::wstring& name) {
  // Refusing a leading dot also rules out "." and "..", and a name with a leading "-" could be
  // read as an option on a command line.
  return !name.empty() && name.size() <= 255 && name[0] != L'.' && name[0] != L'-' &&
         name.find_first_of(L"/\\") == std::wstring::npos && !HasControlCharacter(name);
}

bool IsPlainKeyName(const std::wstring& name) {
  return IsPlainFileName(name) && RegIsValidKeyName(L"Software\\" + name);
}

bool SplitSetupArguments(const std::wstring& text, std::vector<std::string>& arguments) {
  arguments.clear();
  if (HasControlCharacter(text)) return false;
  std::wstring current;
  bool inQuotes = false, started = false;
  for (wchar_t c : text) {
    if (c == L'"') {
      inQuotes = !inQuotes;
      started = true;
    } else if (c == L' ' && !inQuotes) {
      // Testing started instead of current keeps an argument written as "" while a run of blanks
      // adds none. The text /S "a b"c "" gives three arguments: /S, then a bc, then an empty one.
      if (started) arguments.push_back(text::ToUtf8(current));
      current.clear();
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (inQuotes) {
    arguments.clear();
    return false;
  }
  if (started) arguments.push_back(text::ToUtf8(current));
  return true;
}

std::wstring ToolboxListUrl(const std::wstring& code, const std::wstring& file) {
  const std::wstring escaped = UrlEscape(code);
  if (escaped.empty()) return L"";
  return ToolboxHost() + L"/" + escaped + L"/" + file;
}

std::wstring ToolboxInstallerUrl(const std::wstring& installer) {
  if (!IsPlainFileName(installer)) return L"";
  return ToolboxHost() + L"/download/" + UrlEscape(installer);
}

std::wstring ToolboxInstallerFolder() { return GetAppDataPath(L"installers"); }

ItemCaption ChooseItemCaption(const std::wstring& data, bool installRunning) {
  if (!GetKeyValue(data, L"url").empty()) return ItemCaption::Learn;
  // Tested before installRunning, so the caption turns to Open as soon as the folder exists, even
  // if the install thread is still waiting.
  if (IsFolder(GetToolInstallPath(data))) return ItemCaption::Open;
  if (installRunning) return ItemCaption::Keep;
  return ItemCaption::Get;
}

POINT FitPopupPosition(POINT requested, SIZE size, RECT workArea) {
  POINT at = requested;
  const int areaHeight = workArea.bottom - workArea.top;
  const int areaWidth = workArea.right - workArea.left;
  // With a work area from 0 to 1040, a height of 300 requested at 900 would end at 1200, so it
  // moves up to 740. A pop-up as tall as the area or taller starts at its top.
  if (at.y + size.cy > workArea.bottom)
    at.y = size.cy < areaHeight ? workArea.bottom - size.cy : workArea.top;
  if (at.x + size.cx > workArea.right)
    at.x = size.cx < areaWidth ? workArea.right - size.cx : workArea.left;
  return at;
}

int ItemProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}
