// The registry store's key file on any content: reads never fault, and writing one value leaves
// the others as they read before and reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/filelock.h"
#include "platform/registry.h"

namespace {

const wchar_t kKey[] = L"Software\\Fuzz";
const wchar_t* const kNames[] = {L"uid", L"UpdateDay", L"name\\t", L"", L"a"};

struct Read {
  bool isString = false, isDword = false;
  std::wstring text;
  uint32_t dword = 0;
  bool operator==(const Read&) const = default;
};

Read ReadValue(const wchar_t* name) {
  Read r;
  r.isString = RegGetString(RegRoot::CurrentUser, kKey, name, r.text);
  r.isDword = RegGetDword(RegRoot::CurrentUser, kKey, name, r.dword);
  if (r.isString && r.isDword) std::abort();  // a value has one type
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string folder = fuzz::ScratchFolder() + "/registry";
    ::setenv("QELAT_REGISTRY_USER", folder.c_str(), 1);
    if (!platform::MakeDirectories(folder + "/Software/Fuzz")) std::abort();
    return folder;
  }();
  fuzz::WriteFile(root + "/Software/Fuzz/.values", data, size);

  Read before[std::size(kNames)];
  for (size_t i = 0; i < std::size(kNames); ++i) before[i] = ReadValue(kNames[i]);

  const std::wstring written = L"tab\there\\ line\nend\r\0nul";
  if (!RegSetString(RegRoot::CurrentUser, kKey, L"Written", written)) std::abort();
  std::wstring back;
  if (!RegGetString(RegRoot::CurrentUser, kKey, L"WRITTEN", back) || back != written) std::abort();
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (!(ReadValue(kNames[i]) == before[i])) std::abort();
  }
  RegDeleteValue(RegRoot::CurrentUser, kKey, L"uid");
  return 0;
}
