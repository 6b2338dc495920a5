/*
 * Parses a filter string of NUL-separated pairs into entries, then tests file names against them.
 * A name passes an entry when one of its patterns matches the whole name, ignoring case.
 */
#include "app/FileFilter.h"

#include <cwctype>

namespace {

wchar_t Fold(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

std::vector<std::wstring> SplitPatterns(const std::wstring& list) {
  std::vector<std::wstring> patterns;
  size_t start = 0;
  // Blank pieces are dropped, so "*.mp3;*.wav;" gives two patterns although the empty tail after
  // the last ';' is visited too.
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring pattern = list.substr(start, end - start);
    const size_t first = pattern.find_first_not_of(L' ');
    if (first != std::wstring::npos) {
      pattern = pattern.substr(first, pattern.find_last_not_of(L' ') - first + 1);
      patterns.push_back(pattern);
    }
    start = end + 1;
  }
  return patterns;
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(const wchar_t* filter) {
  std::vector<FileFilterEntry> entries;
  if (!filter) return entries;
  const wchar_t* p = filter;
  while (*p) {
    FileFilterEntry entry;
    entry.description = p;
    p += entry.description.size() + 1;
    // An empty pattern string reads as the list's end, so its description is dropped.
    if (!*p) break;
    const std::wstring patterns = p;
    p += patterns.size() + 1;
    entry.patterns = SplitPatterns(patterns);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool MatchesFilterPattern(const std::wstring& fileName, const std::wstring& pattern) {
  // Iterative glob with one back-track point for the last '*'.
  size_t n = 0, p = 0, starP = std::wstring::npos, starN = 0;
  while (n < fileName.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == L'?' || Fold(pattern[p]) == Fold(fileName[n]))) {
      ++p;
      ++n;
    } else if (starP != std::wstring::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes behind it:
      // "*.mp3" on "a.b.mp3" first fails at 'b', then the star grows to "a.b".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool MatchesFileFilter(const FileFilterEntry& entry, const std::wstring& fileName) {
  for (const std::wstring& pattern : entry.patterns)
    if (MatchesFilterPattern(fileName, pattern)) return true;
  // An entry without patterns matches no name.
  return false;
}
