// The INI reader on any file: lookups never fault, and writing one key leaves the other keys'
// values as they read before and reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

struct Lookup {
  const wchar_t* section;
  const wchar_t* key;
};
// None of these is the key written below, so that write must leave every one of them alone. The
// second row differs from usual spelling only in letter case, and the fourth has empty names.
constexpr Lookup kLookups[] = {{L"Settings", L"Other"},
                               {L"settings", L"NUMBER"},
                               {L"Service", L"BaseUrl"},
                               {L"", L""},
                               {L"A", L"b"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/fuzz.ini";
  fuzz::WriteFile(path, data, size);
  const std::wstring file = text::FromUtf8(path);

  // With "(none)" as the default, a missing key can be told from an empty value.
  std::wstring before[std::size(kLookups)];
  for (size_t i = 0; i < std::size(kLookups); ++i) {
    before[i] = GetPrivateProfileStringW(kLookups[i].section, kLookups[i].key, L"(none)", file);
    // The short capacity of 4 and the integer read are run only for faults; their results are not
    // compared.
    GetPrivateProfileStringW(kLookups[i].section, kLookups[i].key, L"", file, 4);
    GetPrivateProfileIntW(kLookups[i].section, kLookups[i].key, -7, file);
  }

  if (!WritePrivateProfileStringW(L"Settings", L"Written", L"fuzz value", file)) std::abort();
  // Written as "Written" but read as "written": key names match without regard to case.
  if (GetPrivateProfileStringW(L"Settings", L"written", L"", file) != L"fuzz value") std::abort();
  for (size_t i = 0; i < std::size(kLookups); ++i) {
    if (GetPrivateProfileStringW(kLookups[i].section, kLookups[i].key, L"(none)", file) !=
        before[i])
      std::abort();
  }
  // The deletions come last because they remove keys that the comparison above reads.
  DeletePrivateProfileKeyW(L"Settings", L"Other", file);
  DeletePrivateProfileSectionW(L"Service", file);
  return 0;
}
