#pragma once
// What the channel-login library keeps between calls: the main program's callback, the login
// parameter, and the store token, user id and account name. The store SDK reports sign-in
// changes on a thread of its own, so every access goes through one lock.
#include <mutex>
#include <string>

class IKQCallback;

namespace kq {

class KQState {
 public:
  static KQState& Instance();

  void SetCallback(IKQCallback* callback, int loginParam);
  // Runs fn with the callback under the lock (no call when there is none); false without one.
  // KQ_Uninit clears the callback under the same lock, so a late notification never reaches a
  // destroyed window.
  // The callback's own lock is held only for the call, never across a request.
  template <typename Fn>
  bool WithCallback(Fn fn) {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    if (!callback_) return false;
    fn(*callback_);
    return true;
  }
  bool HasCallback();
  int LoginParam();

  std::string Token();
  void SetToken(const std::string& token);
  std::string UserId();
  std::string UserName();
  void SetUserId(const std::string& id);
  void SetUser(const std::string& id, const std::string& name);
  void Clear();  // token, name and id emptied together (the SDK's sign-out)

 private:
  std::recursive_mutex callbackMutex_;
  IKQCallback* callback_ = nullptr;  // guarded by callbackMutex_
  std::mutex mutex_;                 // guards the rest
  int loginParam_ = 0;
  std::string token_;
  std::string userId_;
  std::string userName_;
};

}  // namespace kq
