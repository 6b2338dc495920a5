#pragma once
// INI profile functions with the classic semantics: case-insensitive sections and keys,
// integers from the value's leading digits, the default when missing, and writing one key
// keeps every other line. Files are UTF-8; writes are locked and atomic.
#include <string>

// Copies at most size-1 characters of the value (or the default) and returns the length.
std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, const std::wstring& file,
                                      size_t maxChars = 260);
int GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key, int defaultValue,
                          const std::wstring& file);
// Creates the file when missing. Returns nonzero on success.
int WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value, const std::wstring& file);
