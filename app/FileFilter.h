#pragma once
// The open dialog's filter list: description and pattern pairs, each NUL-terminated, the list
// ending with an empty entry, as in L"Audio\0*.mp3;*.wav;\0\0". Patterns are separated by ';'
// and match file names without regard to case.
#include <string>
#include <vector>

struct FileFilterEntry {
  std::wstring description;
  std::vector<std::wstring> patterns;  // empty patterns left out
};

// Reads the pairs up to the empty entry; a description without a pattern ends the list.
std::vector<FileFilterEntry> ParseFileFilter(const wchar_t* filter);

// Glob match of a file name ('*' any run, '?' one character), case-insensitive.
bool MatchesFilterPattern(const std::wstring& fileName, const std::wstring& pattern);
bool MatchesFileFilter(const FileFilterEntry& entry, const std::wstring& fileName);
