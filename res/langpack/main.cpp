// langpack: writes the language data file from its readable source.
//   langpack --key 0x5A3C --source cn.txt [--keys service-keys.txt] --output cn.dat
// The key file (generated at set-up, never committed) adds the service keys to the "Text"
// stream, ahead of the source's entries; a missing key file adds nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "res/langpack/LangPack.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: langpack --key N --source FILE [--keys FILE] --output FILE\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keyText, source, keys, output;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--key")
      keyText = argv[i + 1];
    else if (option == "--source")
      source = argv[i + 1];
    else if (option == "--keys")
      keys = argv[i + 1];
    else if (option == "--output")
      output = argv[i + 1];
    else
      return Usage();
  }
  if (argc % 2 == 0 || keyText.empty() || source.empty() || output.empty()) return Usage();
  char* end = nullptr;
  unsigned long key = std::strtoul(keyText.c_str(), &end, 0);
  if (*end != '\0' || key > 0xFFFF) {
    std::fprintf(stderr, "langpack: the key must be a number from 0 to 0xFFFF\n");
    return 2;
  }

  std::string text, error;
  if (!ReadFile(source, text)) {
    std::fprintf(stderr, "langpack: cannot read %s\n", source.c_str());
    return 1;
  }
  langpack::Streams streams;
  if (!langpack::ParseSource(text, streams, error)) {
    std::fprintf(stderr, "langpack: %s: %s\n", source.c_str(), error.c_str());
    return 1;
  }

  bool secret = false;
  std::string keyBytes;
  if (!keys.empty() && ReadFile(keys, keyBytes)) {
    std::vector<langpack::Entry> serviceKeys;
    if (!langpack::ParseKeyFile(keyBytes, serviceKeys, error)) {
      std::fprintf(stderr, "langpack: %s: %s\n", keys.c_str(), error.c_str());
      return 1;
    }
    auto& textStream = streams["Text"];
    textStream.insert(textStream.begin(), serviceKeys.begin(), serviceKeys.end());
    secret = !serviceKeys.empty();
  }

  if (!langpack::PackLanguageFile(output, streams, static_cast<uint16_t>(key), secret, error)) {
    std::fprintf(stderr, "langpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
