#pragma once
// A typed key/value store standing in for the system registry. Each key is a file under
// the current-user root ($QELAT_REGISTRY_USER, default $XDG_CONFIG_HOME/QelATConvert/registry)
// or the local-machine root ($QELAT_REGISTRY_MACHINE, default /etc/QelATConvert/registry).
// Values are strings or 32-bit DWORDs and keep their type: reading a value as the other type
// fails. Value names are case-insensitive. Writes are locked and atomic, so concurrent
// writers (threads or processes) never lose a value. A key whose file is larger than a settings
// file can be (platform::kMaxSettingsFileBytes) reads as empty and is never rewritten.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class RegRoot { CurrentUser, LocalMachine };

// Key names use backslashes as in "Software\\QelATConvert". Names that are empty, start with
// a separator, or have an empty component or one starting with "." (such as "..") are
// refused (false), as are components holding "/" or NUL.
bool RegGetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  std::wstring& value);
bool RegSetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& value);
bool RegGetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t& value);
bool RegSetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);
// True when the value is gone afterwards (a missing value or key is no error).
bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name);

// One change in RegSetValues: set a string, set a DWORD, or delete the value.
struct RegValueChange {
  enum class Kind { String, Dword, Delete };
  Kind kind = Kind::Delete;
  std::wstring name;
  std::wstring text;
  uint32_t dword = 0;

  static RegValueChange String(std::wstring name, std::wstring text) {
    return {Kind::String, std::move(name), std::move(text), 0};
  }
  static RegValueChange Dword(std::wstring name, uint32_t value) {
    return {Kind::Dword, std::move(name), {}, value};
  }
  static RegValueChange Delete(std::wstring name) { return {Kind::Delete, std::move(name), {}, 0}; }
};

// Applies every change to the key in one atomic replacement of its file: readers (threads or
// processes, also after a crash mid-write) see all of the changes or none. Values that belong
// together are written this way. True when the key holds the changes afterwards (deleting from a
// missing key is no error).
bool RegSetValues(RegRoot root, const std::wstring& key,
                  const std::vector<RegValueChange>& changes);

// True when the key name is acceptable (see above).
bool RegIsValidKeyName(const std::wstring& key);
// The folder that holds the root's keys (after the environment overrides).
std::string RegRootFolder(RegRoot root);
