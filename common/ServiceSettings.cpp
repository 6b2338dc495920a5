/*
 * Looks a setting up in the data folder's service.ini, then in the program folder's, and falls
 * back to the caller's default, key by key, so the first file need hold only the keys it changes.
 */
#include "common/ServiceSettings.h"

#include <cwctype>

#include "common/AppEnv.h"
#include "platform/profile.h"

namespace {

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// Looks the key up in one folder's service.ini; a relative CaBundle is taken from that folder.
bool Lookup(const std::wstring& folder, const std::wstring& section, const std::wstring& key,
            std::wstring& value) {
  if (folder.empty()) return false;
  if (!GetPrivateProfileValueW(section, key, PathJoin(folder, L"service.ini"), value)) return false;
  // Matching ignores case, so "cabundle" is resolved too; an absolute or empty value stays as it
  // is.
  if (SameName(section, L"Network") && SameName(key, L"CaBundle") && !value.empty() &&
      value[0] != L'/') {
    value = PathJoin(folder, value);
  }
  return true;
}

}  // namespace

std::wstring GetServiceSetting(const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue) {
  std::wstring value;
  // A key reported as found ends the search, even with an empty value.
  if (Lookup(g_appDataFolder, section, key, value)) return value;
  if (Lookup(g_programFolder, section, key, value)) return value;
  return defaultValue;
}
