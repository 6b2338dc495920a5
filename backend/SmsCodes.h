#pragma once
// The SMS verification codes the account server "sends": one pending code per mobile number,
// valid for ten minutes and for five tries, with the sending limits of a real SMS gateway.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace backend {

class SmsCodes {
 public:
  using Clock = std::chrono::steady_clock;

  // The error key of a refused send ("SMSSendFrequent30s", ...), or empty when the code was made.
  std::string Send(const std::string& mobile, std::string& code);
  // True when the code is the pending one for the mobile; a matching code is used up.
  bool Use(const std::string& mobile, const std::string& code);
  // The last code made for the mobile (test hook); false when there is none.
  bool Last(const std::string& mobile, std::string& code) const;
  void SetBlacklisted(const std::string& mobile, bool on);

 private:
  struct Pending {
    std::string code;
    Clock::time_point made;
    int tries = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, std::string> last_;
  std::map<std::string, std::deque<Clock::time_point>> sent_;
  std::deque<Clock::time_point> allSent_;
  std::set<std::string> blacklist_;
};

}  // namespace backend
