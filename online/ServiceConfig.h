#pragma once
// The service configuration "cd.dat" in the data folder, an INI file the daily update
// downloads: section "Option" holds MaxSizeOfAudio (megabytes, default 200), section
// "Duration" holds Normal and Split (estimated seconds of conversion per minute of audio,
// default 18 each). A missing file, section or key gives the default.
#include <cstdint>
#include <string>

constexpr int kDefaultMaxSizeOfAudioMb = 200;
constexpr int kDefaultDurationFactor = 18;

// Full path of "cd.dat" in the data folder.
std::wstring GetServiceConfigPath();

// Largest file size a conversion takes, in bytes. Read once per process and kept: a later
// download of "cd.dat" takes effect at the next start. A value of 0 (or a negative one) gives a
// limit of 0 bytes and is read again at the next call; a value that does not start with a
// number gives the default; a huge one is clamped to 1 TiB.
uint64_t GetMaxAudioSize();
int GetNormalDurationFactor();
int GetSplitDurationFactor();

// The same read from the INI file at iniPath, uncached: megabytes of "MaxSizeOfAudio" (clamped
// to 1 TiB, that is 1,048,576), and a "Duration" factor ("Normal" or "Split").
uint64_t ReadMaxSizeOfAudioMb(const std::wstring& iniPath);
int ReadDurationFactor(const std::wstring& iniPath, const wchar_t* key);

// Forgets the kept size, so the next GetMaxAudioSize reads "cd.dat" again (tests).
void ResetServiceConfigCache();
