/*
 * Makes and checks SMS codes, with all state under one mutex. Send applies the limits, then
 * records the time and stores the code as pending; Use consumes it. Refused sends aren't recorded
 * and so don't count towards a limit. Last reads a separate map, so it still finds a code that was
 * used or has expired.
 */
#include "backend/SmsCodes.h"

#include "backend/Digest.h"

namespace backend {
namespace {

constexpr auto kValidFor = std::chrono::minutes(10);
constexpr int kMaxTries = 5;
constexpr size_t kGatewayPerMinute = 60;

size_t CountSince(const std::deque<SmsCodes::Clock::time_point>& times,
                  SmsCodes::Clock::time_point since) {
  size_t n = 0;
  for (auto t : times) n += t >= since;
  return n;
}

}  // namespace

std::string SmsCodes::Send(const std::string& mobile, std::string& code) {
  using namespace std::chrono;
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (blacklist_.count(mobile)) return "SMSSendBlacklist";
  while (!allSent_.empty() && allSent_.front() < now - minutes(1)) allSent_.pop_front();
  if (allSent_.size() >= kGatewayPerMinute) return "SMSSendBusy";
  // Trimming to 24 hours keeps the times in order and makes times.size() the day's count, which
  // the last limit relies on.
  auto& times = sent_[mobile];
  while (!times.empty() && times.front() < now - hours(24)) times.pop_front();
  if (!times.empty() && times.back() > now - seconds(30)) return "SMSSendFrequent30s";
  // With sends at 0, 1 and 2 minutes, a fourth at 4 minutes is refused here.
  if (CountSince(times, now - minutes(5)) >= 3) return "SMSSendFrequent5m";
  if (CountSince(times, now - hours(1)) >= 5) return "SMSSendFrequent1h";
  if (times.size() >= 10) return "SMSSendFrequent24h";
  code = RandomDigits(6);
  times.push_back(now);
  allSent_.push_back(now);
  // A new code replaces the pending one and starts again with zero tries.
  pending_[mobile] = {code, now, 0};
  last_[mobile] = code;
  return "";
}

bool SmsCodes::Use(const std::string& mobile, const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find(mobile);
  if (it == pending_.end()) return false;
  // The try is counted before the comparison, so a sixth try erases the code and fails even with
  // the right digits.
  if (Clock::now() - it->second.made > kValidFor || ++it->second.tries > kMaxTries) {
    pending_.erase(it);
    return false;
  }
  if (!ConstantTimeEquals(it->second.code, code)) return false;
  pending_.erase(it);
  return true;
}

bool SmsCodes::Last(const std::string& mobile, std::string& code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = last_.find(mobile);
  if (it == last_.end()) return false;
  code = it->second;
  return true;
}

void SmsCodes::SetBlacklisted(const std::string& mobile, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (on)
    blacklist_.insert(mobile);
  else
    blacklist_.erase(mobile);
}

}  // namespace backend
