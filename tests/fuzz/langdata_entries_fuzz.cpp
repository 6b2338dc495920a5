// The language data's entries on any stream bytes, unscrambled or as stored: lookups never fault.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/LangData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    for (const wchar_t* key : {L"Title", L"SK2", L"NetworkError", L"", L"="})
      FindLangEntry(bytes, key);
    UnscrambleLangData(bytes.data(), bytes.size());
  }
  return 0;
}
