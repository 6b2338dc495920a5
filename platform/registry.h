#pragma once
// A typed key/value store standing in for the system registry. Each key is a file under
// the current-user root ($QELAT_REGISTRY_USER, default $XDG_CONFIG_HOME/QelATConvert/registry)
// or the local-machine root ($QELAT_REGISTRY_MACHINE, default /etc/QelATConvert/registry).
// Values are strings or 32-bit DWORDs and keep their type. Writes are locked and atomic.
#include <cstdint>
#include <string>

enum class RegRoot { CurrentUser, LocalMachine };

// Key names use backslashes as in "Software\\QelATConvert"; names with ".." or a leading
// separator are refused (false).
bool RegGetString(RegRoot root, const std::wstring& key, const std::wstring& name, std::wstring& value);
bool RegSetString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
bool RegGetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t& value);
bool RegSetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);
bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name);
