#include "kq/KQState.h"

namespace kq {

KQState& KQState::Instance() {
  static KQState state;
  return state;
}

void KQState::SetCallback(IKQCallback* callback, int loginParam) {
  {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    callback_ = callback;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  loginParam_ = loginParam;
}

bool KQState::HasCallback() {
  std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
  return callback_ != nullptr;
}

int KQState::LoginParam() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loginParam_;
}

std::string KQState::Token() {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

void KQState::SetToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = token;
}

std::string KQState::UserId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return userId_;
}

std::string KQState::UserName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return userName_;
}

void KQState::SetUserId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = id;
}

void KQState::SetUser(const std::string& id, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = id;
  userName_ = name;
}

void KQState::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  token_.clear();
  userName_.clear();
  userId_.clear();
}

}  // namespace kq
