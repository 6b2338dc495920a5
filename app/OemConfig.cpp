/*
 * Fills the configuration from an ini file and from the program's own resources; the two loads set
 * different fields and do not depend on each other.
 */
#include "app/OemConfig.h"

#include "platform/profile.h"
#include "platform/resources.h"

COemConfig g_oemConfig;

bool COemConfig::Load(const std::wstring& iniPath) {
  Id = GetPrivateProfileStringW(L"Partner", L"Id", L"0", iniPath, 260);
  HideCompanyInfo = GetPrivateProfileIntW(L"Partner", L"HideCompanyInfo", 0, iniPath);
  Toolbox = GetPrivateProfileStringW(L"Partner", L"Toolbox", L"", iniPath, 260);
  return true;
}

bool COemConfig::LoadSkinResource() {
  size_t size = 0;
  const unsigned char* data = LoadResourceData(nullptr, 205, &size, L"DATA");
  // A failure leaves both skin fields untouched, and the upper bound keeps the cast below exact.
  if (!data || size == 0 || size > UINT32_MAX) return false;
  skinData = data;
  skinSize = uint32_t(size);
  return true;
}
