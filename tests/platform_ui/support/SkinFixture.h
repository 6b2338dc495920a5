#pragma once
// Loads the packed skin the build made (build/skin.zip) as the UI layer's resource archive.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/PaintManager.h"

inline bool UsePackedSkin() {
  std::ifstream in(TEST_BINARY_DIR "/skin.zip", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  CPaintManagerUI::SetResourcePath(TEST_BINARY_DIR L"/app/skin/");
  return CPaintManagerUI::SetResourceZip(data.data(), data.size(), L"");
}
