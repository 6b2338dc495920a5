#include "online/ServiceConfig.h"

#include <atomic>

#include "common/AppEnv.h"
#include "platform/profile.h"

namespace {

// 0 while not read.
std::atomic<uint64_t> g_maxAudioSize{0};

int ReadPositive(const wchar_t* section, const wchar_t* key, int defaultValue) {
  const int value = GetPrivateProfileIntW(section, key, defaultValue, GetServiceConfigPath());
  return value > 0 ? value : defaultValue;
}

}  // namespace

std::wstring GetServiceConfigPath() { return GetAppDataPath(L"cd.dat"); }

uint64_t GetMaxAudioSize() {
  uint64_t size = g_maxAudioSize.load();
  if (size == 0) {
    // 64-bit, so a limit of 4096 MB or more does not wrap to a tiny one.
    size =
        static_cast<uint64_t>(ReadPositive(L"Option", L"MaxSizeOfAudio", kDefaultMaxSizeOfAudioMb))
        << 20;
    g_maxAudioSize.store(size);
  }
  return size;
}

int GetNormalDurationFactor() {
  return ReadPositive(L"Duration", L"Normal", kDefaultDurationFactor);
}

int GetSplitDurationFactor() { return ReadPositive(L"Duration", L"Split", kDefaultDurationFactor); }

void ResetServiceConfigCache() { g_maxAudioSize.store(0); }
