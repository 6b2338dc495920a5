#include "backend/ObjectStorage.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backend/Digest.h"

namespace backend {
namespace {

constexpr const char* kGetPath = "/storage/v1/get";
// A signing time may lie this far ahead of the server's clock.
constexpr long long kClockSkew = 300;

void Reply(httplib::Response& response, int status, int code, const std::string& message) {
  response.status = status;
  Json::Value reply;
  reply["code"] = code;
  reply["message"] = message;
  SendJson(response, reply);
}

bool ParseNumber(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoll(text.c_str());
  return true;
}

}  // namespace

bool SingleParam(const httplib::Params& params, const std::string& name, std::string& value) {
  if (params.count(name) != 1) return false;
  value = params.find(name)->second;
  return true;
}

std::string ObjectStorage::Check(const httplib::Params& params, const std::string& method,
                                 std::string& bucket, std::string& key) const {
  std::string access, time, expires, sign;
  if (!SingleParam(params, "bucket", bucket) || !SingleParam(params, "key", key) ||
      !SingleParam(params, "access", access) || !SingleParam(params, "time", time) ||
      !SingleParam(params, "expires", expires) || !SingleParam(params, "sign", sign))
    return "missing or repeated parameter";
  if (bucket.empty() || key.empty()) return "empty bucket or key";
  long long signedAt = 0, validity = 0;
  if (!ParseNumber(time, signedAt) || !ParseNumber(expires, validity) || validity <= 0 ||
      validity > 7 * 24 * 3600)
    return "bad time or expires";
  const long long now = static_cast<long long>(std::time(nullptr));
  if (signedAt > now + kClockSkew || signedAt + validity < now) return "request expired";
  if (!ConstantTimeEquals(HexText(secrets_.KeyBytes("YAK")), access)) return "unknown access key";
  const std::string text = method + "\n" + bucket + "\n" + key + "\n" + time + "\n" + expires;
  if (!ConstantTimeEquals(HexText(HmacSha256(secrets_.KeyBytes("YSK"), text)), sign))
    return "signature mismatch";
  return {};
}

bool ObjectStorage::Resolve(const std::string& url, std::string& bytes) const {
  const size_t question = url.find('?');
  if (question == std::string::npos) return false;
  const std::string address = url.substr(0, question);
  if (address.size() < strlen(kGetPath) ||
      address.compare(address.size() - strlen(kGetPath), std::string::npos, kGetPath) != 0)
    return false;
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(question + 1), params);
  std::string bucket, key;
  if (!Check(params, "GET", bucket, key).empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(bucket + "\n" + key);
  if (it == objects_.end()) return false;
  bytes = it->second;
  return true;
}

void ObjectStorage::Register(Routes& routes) {
  RouteOptions object;
  object.maxBody = 64 * 1024 * 1024;  // one audio object
  routes.Post(
      "/storage/v1/put",
      [this](const httplib::Request& request, httplib::Response& response) {
        std::string bucket, key;
        const std::string refused = Check(request.params, "PUT", bucket, key);
        if (!refused.empty()) return Reply(response, 403, 403, refused);
        std::lock_guard<std::mutex> lock(mutex_);
        std::string& object = objects_[bucket + "\n" + key];
        if (storedBytes_ - object.size() + request.body.size() > kMaxStoredBytes)
          return Reply(response, 507, 507, "storage full");
        storedBytes_ = storedBytes_ - object.size() + request.body.size();
        object = request.body;
        Reply(response, 200, 0, "ok");
      },
      object);
  routes.Get(kGetPath, [this](const httplib::Request& request, httplib::Response& response) {
    std::string bucket, key;
    const std::string refused = Check(request.params, "GET", bucket, key);
    if (!refused.empty()) return Reply(response, 403, 403, refused);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(bucket + "\n" + key);
    if (it == objects_.end()) return Reply(response, 404, 404, "no such object");
    response.set_content(it->second, "application/octet-stream");
  });
  routes.Post("/storage/v1/delete",
              [this](const httplib::Request& request, httplib::Response& response) {
                std::string bucket, key;
                const std::string refused = Check(request.params, "DELETE", bucket, key);
                if (!refused.empty()) return Reply(response, 403, 403, refused);
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = objects_.find(bucket + "\n" + key);
                if (it == objects_.end()) return Reply(response, 404, 404, "no such object");
                storedBytes_ -= it->second.size();
                objects_.erase(it);
                Reply(response, 200, 0, "ok");
              });
}

}  // namespace backend
