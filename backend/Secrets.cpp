/*
 * Parses KEY=value files into maps and answers lookups from them. Load has to succeed first: both
 * required files must open, while a missing test file leaves an empty test credential. Lookups
 * return an empty string for an unknown name, so callers can't tell an absent entry from an empty
 * one.
 */
#include "backend/Secrets.h"

#include <fstream>

#include "backend/Digest.h"

namespace backend {

bool ReadKeyValueFile(const std::string& path, std::map<std::string, std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=' only, so Base64 padding stays in the value: "A=bc==" gives "A" and
    // "bc==". A repeated key keeps its last value.
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

bool Secrets::Load(const std::string& folder, std::string& error) {
  folder_ = folder;
  keys_.clear();
  credentials_.clear();
  if (!ReadKeyValueFile(Path("service-keys.txt"), keys_)) {
    error = "cannot read " + Path("service-keys.txt");
    return false;
  }
  if (!ReadKeyValueFile(Path("credentials.txt"), credentials_)) {
    error = "cannot read " + Path("credentials.txt");
    return false;
  }
  std::map<std::string, std::string> test;
  testCredential_.clear();
  if (ReadKeyValueFile(Path("test-credential.txt"), test)) testCredential_ = test["TestCredential"];
  return true;
}

std::string Secrets::Key(const std::string& name) const {
  auto it = keys_.find(name);
  return it == keys_.end() ? std::string() : it->second;
}

std::string Secrets::KeyBytes(const std::string& name) const {
  std::string bytes;
  return Base64Decode(Key(name), bytes) ? bytes : std::string();
}

std::string Secrets::Credential(const std::string& name) const {
  auto it = credentials_.find(name);
  return it == credentials_.end() ? std::string() : it->second;
}

}  // namespace backend
