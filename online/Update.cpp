#include "online/Update.h"

#include "common/MachineCode.h"
#include "platform/registry.h"

namespace {

const wchar_t kProgramKey[] = L"Software\\QelATConvert";
constexpr size_t kUidLength = 16;
constexpr size_t kUidOffset = 8;

}  // namespace

CUpdate::CUpdate() { InitUid(); }

CUpdate::CUpdate(NoMachineId) {}

CUpdate::~CUpdate() = default;

void CUpdate::InitUid() {
  std::wstring stored;
  if (RegGetString(RegRoot::CurrentUser, kProgramKey, L"uid", stored) && !stored.empty()) {
    if (stored.size() == kUidLength) uid = stored;
    return;
  }
  const std::wstring code = GetMachineCode();
  if (code.size() < kUidOffset + kUidLength) return;
  uid = code.substr(kUidOffset, kUidLength);
  RegSetString(RegRoot::CurrentUser, kProgramKey, L"uid", uid);
}
