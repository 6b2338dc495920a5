#include "kq/KQStatus.h"

#include <json/json.h>

#include <cstring>
#include <memory>

#include "common/CurlHttp.h"
#include "common/JsonFields.h"
#include "kq/KQ.h"
#include "kq/KQState.h"

namespace kq {
namespace {

std::string ValueText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isInt64()) return std::to_string(value.asInt64());
  if (value.isUInt64()) return std::to_string(value.asUInt64());
  if (value.isDouble()) return Json::valueToString(value.asDouble());
  return {};  // null, missing, array, object
}

bool IsSignedIn(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0;
  return value.isString() || value.isArray() || value.isObject();
}

}  // namespace

bool ParseLoginStatus(const char* buffer, size_t size, LoginStatus& status) {
  if (!buffer) return false;
  const size_t length = strnlen(buffer, size);
  Json::Value root;
  if (!ParseJsonValue(std::string(buffer, length), root)) return false;
  const Json::Value& info = JsonMember(root, "loginInfo");
  status.signedIn = info.isObject() && IsSignedIn(JsonMember(info, "loginstatus"));
  status.token = ValueText(JsonMember(info, "token"));
  return true;
}

std::string BuildSdkSettings() {
  std::string mchId, appId, key;
  KQState::Instance().WithCallback([&](IKQCallback& cb) {
    const char* m = cb.GetMchId();
    mchId = m ? m : "";
    const char* a = cb.GetAppId();
    appId = a ? a : "";
    const char* k = cb.GetPrivateKey();
    key = k ? k : "";
  });
  Json::Value settings(Json::objectValue);
  settings["appid"] = appId;
  settings["key"] = key;
  settings["mchId"] = mchId;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return AnsiToUtf8(writer.write(settings));
#pragma GCC diagnostic pop
}

}  // namespace kq
