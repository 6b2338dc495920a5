#pragma once
// The main program's side of the channel-login library for tests: fixed ids and key, and a
// record of the errors reported.
#include <mutex>
#include <string>
#include <vector>

#include "kq/KQ.h"

class FakeKQCallback : public IKQCallback {
 public:
  std::string appId = "app-1";
  std::string mchId = "mch-1";
  std::string privateKey;

  const char* GetAppId() override { return appId.c_str(); }
  const char* GetMchId() override { return mchId.c_str(); }
  const char* GetPrivateKey() override { return privateKey.c_str(); }
  void OnError(const char* message, int code) override {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back({message ? message : "", code});
  }

  struct Error {
    std::string message;
    int code;
  };
  std::mutex mutex;
  std::vector<Error> errors;
};
