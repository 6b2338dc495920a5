/*
 * Keeps accounts in a map ordered by user name and mirrors the whole map to one JSON file. Load
 * fills the map from that file; lookups then read memory alone, while Ensure and SetForcedLogout
 * change the map and rewrite the file through SaveLocked. One mutex covers both the map and the
 * writing, so changes reach the file in the order they were made.
 */
#include "backend/AccountStore.h"

#include <fstream>
#include <sstream>

#include "backend/Routes.h"
#include "backend/ServiceIni.h"
#include "common/JsonFields.h"

namespace backend {

// One unreadable account fails the whole load and leaves the map empty, so a partly read list is
// never used or saved back over the file.
bool AccountStore::Load(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return true;  // no accounts yet
  std::ostringstream text;
  text << in.rdbuf();
  Json::Value root;
  if (!ParseJson(text.str(), root) || !JsonMember(root, "accounts").isObject()) {
    error = "cannot read the accounts in " + path_;
    return false;
  }
  const Json::Value& accounts = root["accounts"];
  for (const auto& name : accounts.getMemberNames()) {
    const Json::Value& a = accounts[name];
    Account account;
    account.username = name;
    int64_t created = 0;
    if (!a.isObject() || !ReadJsonText(a, "nickname", account.nickname) ||
        !ReadJsonInt(a, "reg_type", account.regType) || !ReadJsonInt64(a, "created", created) ||
        !ReadJsonBool(a, "logout", account.forcedLogout)) {
      accounts_.clear();
      error = "cannot read the account " + name + " in " + path_;
      return false;
    }
    account.created = created;
    accounts_[name] = account;
  }
  return true;
}

// The caller must hold mutex_, which is not recursive and so is not taken again here.
bool AccountStore::SaveLocked(std::string& error) const {
  Json::Value root;
  root["accounts"] = Json::Value(Json::objectValue);
  for (const auto& [name, a] : accounts_) {
    Json::Value v;
    v["nickname"] = a.nickname;
    v["reg_type"] = a.regType;
    v["created"] = static_cast<Json::Int64>(a.created);
    v["logout"] = a.forcedLogout;
    root["accounts"][name] = v;
  }
  return WritePrivateFileAtomic(path_, root.toStyledString(), error);
}

bool AccountStore::Find(const std::string& username, Account& account) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(username);
  if (it == accounts_.end()) return false;
  account = it->second;
  return true;
}

// Lookup and insertion share one lock, so two simultaneous calls for a name cannot both create it.
// An existing account stays as it is, whatever the argument holds.
bool AccountStore::Ensure(const Account& account, bool& created, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  created = accounts_.find(account.username) == accounts_.end();
  if (!created) return true;
  accounts_[account.username] = account;
  if (SaveLocked(error)) return true;
  // Undone so that memory matches the failed save and a later call tries again.
  accounts_.erase(account.username);
  return false;
}

bool AccountStore::SetForcedLogout(const std::string& username, bool on, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(username);
  if (it == accounts_.end()) {
    error = "no such account";
    return false;
  }
  it->second.forcedLogout = on;
  return SaveLocked(error);
}

}  // namespace backend
