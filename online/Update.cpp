#include "online/Update.h"

#include <cstdlib>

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

std::wstring GetInstalledVersion() {
  std::wstring version;
  if (!RegGetString(RegRoot::LocalMachine, kProgramKey, L"Version", version)) return L"";
  return version;
}

std::wstring GetAdId(bool derive) {
  std::wstring adId;
  if (RegGetString(RegRoot::CurrentUser, kProgramKey, L"AdId", adId)) return adId;
  std::wstring installer;
  if (!derive || !RegGetString(RegRoot::LocalMachine, kProgramKey, L"InstallerName", installer))
    return L"";
  // The installer may have been named with either kind of separator.
  const size_t slash = installer.find_last_of(L"/\\");
  std::wstring name = slash == std::wstring::npos ? installer : installer.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  size_t mark = name.find(L'_');
  if (mark == std::wstring::npos) mark = name.find(L'-');
  if (mark == std::wstring::npos) return L"";
  const std::wstring id = name.substr(mark + 1);
  if (id.empty() || std::wcstoll(id.c_str(), nullptr, 10) <= 0) return L"";
  RegSetString(RegRoot::CurrentUser, kProgramKey, L"AdId", id);
  return id;
}
