#pragma once
// The secrets folder written by scripts/gen-secrets.sh: service keys, credentials, certificates.
#include <map>
#include <string>

namespace backend {

class Secrets {
 public:
  // Reads service-keys.txt and credentials.txt from the folder, and test-credential.txt when it
  // is there; false with a reason on failure.
  bool Load(const std::string& folder, std::string& error);

  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& file) const { return folder_ + "/" + file; }
  // A service key as stored ("SK" plain text, the others Base64); empty when absent.
  std::string Key(const std::string& name) const;
  // A service key's Base64 text decoded to bytes ("SK2" is the speech host's HMAC key).
  std::string KeyBytes(const std::string& name) const;
  std::string Credential(const std::string& name) const;
  const std::map<std::string, std::string>& credentials() const { return credentials_; }
  // What a request to a test route must carry; empty when the folder has none.
  const std::string& testCredential() const { return testCredential_; }

 private:
  std::string folder_;
  std::map<std::string, std::string> keys_;
  std::map<std::string, std::string> credentials_;
  std::string testCredential_;
};

// Reads KEY=value lines (blank lines and lines starting with '#' skipped).
bool ReadKeyValueFile(const std::string& path, std::map<std::string, std::string>& out);

}  // namespace backend
