#include "online/ServiceConfig.h"

#include <atomic>
#include <cwctype>

#include "common/AppEnv.h"
#include "platform/profile.h"

namespace {

// Largest number of megabytes taken from the file (1 TiB).
constexpr uint64_t kMaxSizeOfAudioMbLimit = 1u << 20;

// 0 while not read.
std::atomic<uint64_t> g_maxAudioSize{0};

}  // namespace

std::wstring GetServiceConfigPath() { return GetAppDataPath(L"cd.dat"); }

uint64_t ReadMaxSizeOfAudioMb(const std::wstring& iniPath) {
  std::wstring value;
  if (!GetPrivateProfileValueW(L"Option", L"MaxSizeOfAudio", iniPath, value))
    return kDefaultMaxSizeOfAudioMb;
  size_t at = value.find_first_not_of(L" \t");
  if (at == std::wstring::npos) return kDefaultMaxSizeOfAudioMb;
  const bool negative = value[at] == L'-';
  if (value[at] == L'-' || value[at] == L'+') ++at;
  if (at >= value.size() || !std::iswdigit(value[at])) return kDefaultMaxSizeOfAudioMb;
  if (negative) return 0;
  uint64_t megabytes = 0;
  for (; at < value.size() && std::iswdigit(value[at]); ++at) {
    megabytes = megabytes * 10 + static_cast<uint64_t>(value[at] - L'0');
    if (megabytes > kMaxSizeOfAudioMbLimit) return kMaxSizeOfAudioMbLimit;
  }
  return megabytes;
}

int ReadDurationFactor(const std::wstring& iniPath, const wchar_t* key) {
  const int value = GetPrivateProfileIntW(L"Duration", key, kDefaultDurationFactor, iniPath);
  return value > 0 ? value : kDefaultDurationFactor;
}

uint64_t GetMaxAudioSize() {
  uint64_t size = g_maxAudioSize.load();
  if (size == 0) {
    // In 64 bits, so a limit of 4096 MB or more does not wrap. A limit of 0 is kept as "not
    // read": it is read again at the next call.
    size = ReadMaxSizeOfAudioMb(GetServiceConfigPath()) << 20;
    g_maxAudioSize.store(size);
  }
  return size;
}

int GetNormalDurationFactor() { return ReadDurationFactor(GetServiceConfigPath(), L"Normal"); }

int GetSplitDurationFactor() { return ReadDurationFactor(GetServiceConfigPath(), L"Split"); }

void ResetServiceConfigCache() { g_maxAudioSize.store(0); }
