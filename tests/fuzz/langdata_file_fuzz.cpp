// The language data reader on any file (an OLE compound file with scrambled streams): lookups
// never fault and never return more than the capacity allows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "common/LangData.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/cn.dat";
  fuzz::WriteFile(path, data, size);
  const std::wstring file = text::FromUtf8(path);

  for (const wchar_t* stream : {L"Text", L"Message"}) {
    for (const wchar_t* key : {L"Title", L"SK2", L"NetworkError", L""}) {
      if (LookupLangString(stream, key, L"default", file).size() > 259) std::abort();
      if (ReadLangStringLong(stream, key, L"", file).size() > 40959) std::abort();
      wchar_t small[4];
      ReadLangString(stream, key, L"default", small, std::size(small), file.c_str());
      if (std::wstring(small).size() > 3) std::abort();
    }
  }
  return 0;
}
