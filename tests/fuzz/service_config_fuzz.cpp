// The service configuration "cd.dat" the update host sends, read on any file as the program
// reads it: the largest audio size, the duration factors and the speech keys, without a fault
// and within their bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "online/ServiceConfig.h"
#include "online/Update.h"
#include "platform/profile.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/cd.dat";
  fuzz::WriteFile(path, data, size);
  const std::wstring file = text::FromUtf8(path);

  if (ReadMaxSizeOfAudioMb(file) > (uint64_t{1} << 20)) std::abort();
  for (const wchar_t* key : {L"Normal", L"Split"})
    if (ReadDurationFactor(file, key) <= 0) std::abort();
  GetPrivateProfileIntW(L"Option", L"OnlineConvert", 1, file);
  g_update.LoadServiceKeys(file);
  return 0;
}
