#pragma once
// The account server's accounts, kept in accounts.json in the state folder (mode 0600, replaced
// atomically on every change) so they survive restarts.
#include <map>
#include <mutex>
#include <string>

namespace backend {

struct Account {
  std::string username;
  std::string nickname;
  int regType = 0;
  long long created = 0;
  bool forcedLogout = false;
};

class AccountStore {
 public:
  explicit AccountStore(std::string path) : path_(std::move(path)) {}
  bool Load(std::string& error);

  bool Find(const std::string& username, Account& account) const;
  // Creates the account unless it exists; false when it could not be stored.
  bool Ensure(const Account& account, bool& created, std::string& error);
  bool SetForcedLogout(const std::string& username, bool on, std::string& error);

 private:
  bool SaveLocked(std::string& error) const;

  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
};

}  // namespace backend
