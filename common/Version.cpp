/*
 * Builds the program's version text from build-time macros and compares dotted version texts. Both
 * getters share FormatAppVersion and differ only in whether the dot stays. CompareVersionText
 * turns each text into a list of numbers, and the first unequal pair decides.
 */
#include "common/Version.h"

#include <algorithm>
#include <string>
#include <vector>

#ifndef APP_VERSION_MAJOR
#error "APP_VERSION_MAJOR, APP_VERSION_MINOR and APP_VERSION_BUILD come from the project version"
#endif

std::wstring FormatAppVersion(int major, int minor, int build, bool keepDot) {
  std::wstring text =
      std::to_wstring(major) + L"." + std::to_wstring(minor) + std::to_wstring(build);
  if (!keepDot) text.erase(std::remove(text.begin(), text.end(), L'.'), text.end());
  return text;
}

std::wstring GetAppVersion() {
  return FormatAppVersion(APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_BUILD, false);
}

std::wstring GetAppVersion2() {
  return FormatAppVersion(APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_BUILD, true);
}

namespace {

std::wstring TrimVersion(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::wstring::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The numeric parts; a part's leading digits count, anything else in it is ignored.
std::vector<unsigned long long> VersionParts(const std::wstring& text) {
  std::vector<unsigned long long> parts;
  const std::wstring trimmed = TrimVersion(text);
  size_t start = 0;
  // Allowing start to equal the size gives a trailing dot its own part: "1." yields 1 and 0. The
  // last part puts start one past the size, which ends the loop. A blank text yields no parts.
  while (start <= trimmed.size() && !trimmed.empty()) {
    size_t dot = trimmed.find(L'.', start);
    if (dot == std::wstring::npos) dot = trimmed.size();
    unsigned long long value = 0;
    // The cap keeps value * 10 from overflowing on long digit runs; numbers at or above it compare
    // as equal.
    for (size_t i = start; i < dot && trimmed[i] >= L'0' && trimmed[i] <= L'9'; ++i)
      value = std::min<unsigned long long>(value * 10 + (trimmed[i] - L'0'), 1000000000000ULL);
    parts.push_back(value);
    start = dot + 1;
  }
  return parts;
}

}  // namespace

int CompareVersionText(const std::wstring& a, const std::wstring& b) {
  const auto pa = VersionParts(a), pb = VersionParts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    unsigned long long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
