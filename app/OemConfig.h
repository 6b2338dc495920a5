#pragma once
// The edition's configuration: "oem.ini" beside the program, section "Partner", and the packed
// skin found among the program's resources.
#include <cstddef>
#include <cstdint>
#include <string>

class COemConfig {
 public:
  std::wstring Toolbox;                     // toolbox code of the edition; empty: the default code
  std::wstring Id = L"0";                   // channel code; "68" is the store edition
  const unsigned char* skinData = nullptr;  // inside the program's resources, never freed
  uint32_t skinSize = 0;
  int HideCompanyInfo = 0;

  // Reads Id, HideCompanyInfo and Toolbox; a missing file or key keeps the default. Always true.
  bool Load(const std::wstring& iniPath);
  // Finds resource 205 "DATA"; true when it is there and not empty.
  bool LoadSkinResource();
};

extern COemConfig g_oemConfig;
