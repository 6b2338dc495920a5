#pragma once
// INI profile functions with the classic semantics: case-insensitive sections and keys,
// values trimmed of surrounding blanks and of one pair of enclosing quotes, integers from the
// value's leading digits (an optional sign first), the default when missing, and writing one
// key keeps every other line as it was. New files are UTF-8; a file that starts with a UTF-16LE
// byte-order mark is read and rewritten as UTF-16LE. Writes are locked and atomic. A file larger
// than a settings file can be (platform::kMaxSettingsFileBytes) reads as missing and is never
// rewritten: reads give the defaults, writes fail.
#include <string>

// The value, or the default when the section, key or file is missing; at most maxChars-1
// characters survive (like a buffer of maxChars).
std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, const std::wstring& file,
                                      size_t maxChars = 260);
// The value's leading decimal digits after an optional '+' or '-' ("12abc" gives 12, "-3" gives
// -3, "abc" gives 0); the default when the key is missing or its value empty. Out-of-range
// values wrap modulo 2^32.
int GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key, int defaultValue,
                          const std::wstring& file);
// Sets one key, adding the section and the key when missing. Creates the file when missing
// (its folder must exist). Returns nonzero on success.
int WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value, const std::wstring& file);
// Removes one key (or a whole section with its lines). Nonzero when it is gone afterwards.
int DeletePrivateProfileKeyW(const std::wstring& section, const std::wstring& key,
                             const std::wstring& file);
int DeletePrivateProfileSectionW(const std::wstring& section, const std::wstring& file);

// The whole value (no length cut) and whether the key is present at all.
bool GetPrivateProfileValueW(const std::wstring& section, const std::wstring& key,
                             const std::wstring& file, std::wstring& value);
