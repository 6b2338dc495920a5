#pragma once
// The program's own version as the servers receive it.
#include <string>

// "%d.%d%d" of major, minor and build with the dot removed: 2.1.5 gives "215".
std::wstring GetAppVersion();
// The same text keeping the dot: 2.1.5 gives "2.15".
std::wstring GetAppVersion2();

// The formatting behind both, for any version numbers.
std::wstring FormatAppVersion(int major, int minor, int build, bool keepDot);

// Compares two version texts as dotted numbers ("1.0.10" is newer than "1.0.9"; a missing
// part counts as 0), after trimming blanks, CR and LF. Returns <0, 0 or >0 like strcmp.
int CompareVersionText(const std::wstring& a, const std::wstring& b);
