/*
 * Reads the archive whole into memory and passes it on; the instance path is set even when that
 * read yields nothing.
 */
#include "support/BuiltSkin.h"

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/UIlib.h"

bool LoadBuiltSkin() {
  std::ifstream in(TEST_BINARY_DIR "/skin.zip", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  CPaintManagerUI::SetInstancePath(TEST_BINARY_DIR L"/app/");
  return !data.empty() && CPaintManagerUI::SetResourceZip(data.data(), data.size(), L"");
}
