#pragma once
// Service keys loaded from the language data at start-up ("AAI", "AAK", "ASK", "YAK", "YSK",
// "MYSK", each Base64 in the "Text" stream). The first three may be replaced later from other
// threads (downloaded configuration, user information), so every read and write is locked.
// Values are secrets: never log or show them.
#include <mutex>
#include <string>

class CServiceKey {
 public:
  CServiceKey() = default;
  ~CServiceKey();
  CServiceKey(const CServiceKey&) = delete;
  CServiceKey& operator=(const CServiceKey&) = delete;

  std::string Get() const;
  void Set(std::string bytes);
  CServiceKey& operator=(std::string bytes) {
    Set(std::move(bytes));
    return *this;
  }
  operator std::string() const { return Get(); }

 private:
  mutable std::mutex m_lock;
  std::string m_bytes;
};

extern CServiceKey g_speechAppId;       // "AAI"
extern CServiceKey g_speechApiKey;      // "AAK"
extern CServiceKey g_speechSecretKey;   // "ASK"
extern CServiceKey g_storageAccessKey;  // "YAK"
extern CServiceKey g_storageSecretKey;  // "YSK"
extern CServiceKey g_speechSignKey;     // "MYSK"

// Fills the six globals from the language data; a missing key stores an empty value.
void LoadServiceKeys();
