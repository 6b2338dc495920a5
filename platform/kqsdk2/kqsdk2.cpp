// Stand-in for the store's client SDK: one test user ($KQSDK2_USER, default "kq10001") whose
// sign-in always succeeds. It hands out the token "kq-token-<user>", which the local back end's
// token service accepts. Notifications run on a thread of the SDK's own, and each operation waits
// for its notification before it returns, as the real SDK does.
//   KQSDK2_SIGNED_IN=1  start signed in
//   KQSDK2_FAIL=1,3     the listed operations (ordinals 1-5) fail with 1
#include "platform/kqsdk2/kqsdk2.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#define KQSDK2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Sdk {
  std::mutex mutex;
  bool initialized = false;
  bool signedIn =
      std::getenv("KQSDK2_SIGNED_IN") && std::string(std::getenv("KQSDK2_SIGNED_IN")) == "1";
  KQSDK2_Callback onLoginState = nullptr;
  KQSDK2_Callback onLogout = nullptr;
};

Sdk& State() {
  static Sdk sdk;
  return sdk;
}

bool Fails(int ordinal) {
  const char* list = std::getenv("KQSDK2_FAIL");
  if (!list) return false;
  const std::string digit = std::to_string(ordinal);
  return std::string(list).find(digit) != std::string::npos;
}

std::string User() {
  const char* user = std::getenv("KQSDK2_USER");
  return user && *user ? user : "kq10001";
}

std::string StatusText(bool signedIn) {
  Json::Value root;
  root["loginInfo"]["loginstatus"] = signedIn;
  root["loginInfo"]["token"] = signedIn ? "kq-token-" + User() : "";
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

// Runs the notification on a thread of the SDK's own and waits for it.
void Notify(KQSDK2_Callback callback, const std::string& text) {
  if (!callback) return;
  std::thread([callback, text] { callback(text.c_str()); }).join();
}

}  // namespace

KQSDK2_EXPORT int KQSDK2_Initialize(const char* settings, KQSDK2_Callback onLoginState,
                                    KQSDK2_Callback onLogout) {
  if (Fails(1) || !settings) return 1;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  const size_t length = strlen(settings);
  if (!reader->parse(settings, settings + length, &root, &errors) || !root.isObject()) return 1;
  for (const char* member : {"appid", "key", "mchId"})
    if (!root[member].isString() || root[member].asString().empty()) return 1;
  std::lock_guard<std::mutex> lock(State().mutex);
  State().initialized = true;
  State().onLoginState = onLoginState;
  State().onLogout = onLogout;
  return 0;
}

KQSDK2_EXPORT int KQSDK2_Shutdown(void) {
  if (Fails(2)) return 1;
  std::lock_guard<std::mutex> lock(State().mutex);
  State().initialized = false;
  State().onLoginState = nullptr;
  State().onLogout = nullptr;
  return 0;
}

KQSDK2_EXPORT int KQSDK2_GetLoginStatus(char* buffer, int size) {
  if (Fails(3) || !buffer || size <= 0) return 1;
  std::lock_guard<std::mutex> lock(State().mutex);
  if (!State().initialized) return 1;
  const std::string status = StatusText(State().signedIn);
  if (status.size() + 1 > size_t(size)) return 1;
  memcpy(buffer, status.c_str(), status.size() + 1);
  return 0;
}

KQSDK2_EXPORT int KQSDK2_Login(int /*loginParam*/) {
  if (Fails(4)) return 1;
  KQSDK2_Callback callback;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().initialized) return 1;
    State().signedIn = true;
    callback = State().onLoginState;
  }
  Notify(callback, StatusText(true));
  return 0;
}

KQSDK2_EXPORT int KQSDK2_Logout(void) {
  if (Fails(5)) return 1;
  KQSDK2_Callback callback;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().initialized) return 1;
    State().signedIn = false;
    callback = State().onLogout;
  }
  Notify(callback, "");
  return 0;
}
