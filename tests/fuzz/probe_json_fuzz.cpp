// The prober's JSON description of a media file: any output is read without a fault or an
// exception escaping.
#include <cstdint>
#include <string>

#include "engine/MediaConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);
  AudioInfo info;
  std::wstring lastError;
  ReadProbeOutput(output, info, lastError);
  StringToDouble(output);
  StringToInt(output);
  return 0;
}
