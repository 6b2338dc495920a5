/*
 * Stores, shares and deletes objects in an HTTP object storage whose requests are authorised by a
 * signature in the address. Query builds the signed parameters for uploads, presigned downloads
 * and deletions alike. Uploads and deletions are sent at once, and ReadReplyCode turns their
 * replies into one number; a presigned address is only computed, without contacting the storage.
 */
#include "engine/ObjectStorageClient.h"

#include <curl/curl.h>
#include <json/json.h>

#include <ctime>
#include <vector>

#include "common/CurlHttp.h"
#include "common/HexText.h"
#include "common/HmacSha256.h"
#include "common/JsonFields.h"

namespace {

// Requests other than presigned downloads are valid this long after they were signed.
constexpr int kRequestValidity = 300;

std::string Escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

}  // namespace

CObjectStorageClient::CObjectStorageClient(std::string accessKey, std::string secretKey,
                                           std::string endpoint)
    : accessKey_(std::move(accessKey)),
      secretKey_(std::move(secretKey)),
      endpoint_(std::move(endpoint)) {
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
}

// Signs five lines with HMAC-SHA256, for example "PUT", "b", "k", "100" and "300", and returns the
// digest as hex. Bucket and key are signed unescaped, although the address carries them escaped.
std::string CObjectStorageClient::Signature(const std::string& secretKey, const std::string& method,
                                            const std::string& bucket, const std::string& key,
                                            int64_t time, int expires) {
  const std::string text = method + "\n" + bucket + "\n" + key + "\n" + std::to_string(time) +
                           "\n" + std::to_string(expires);
  const std::vector<uint8_t> digest = HmacSha256(secretKey, text);
  return HexText(std::string(digest.begin(), digest.end()));
}

std::string CObjectStorageClient::Query(const std::string& method, const std::string& bucket,
                                        const std::string& key, int expires) const {
  // The clock is read once, because the time sent and the time signed must be the same. expires is
  // a duration in seconds, not an end time.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return "?bucket=" + Escape(bucket) + "&key=" + Escape(key) + "&access=" + HexText(accessKey_) +
         "&time=" + std::to_string(now) + "&expires=" + std::to_string(expires) +
         "&sign=" + Signature(secretKey_, method, bucket, key, now, expires);
}

// A failed transfer and an unreadable reply get codes of their own; otherwise the service's "code"
// is passed on unchanged, so a reply without that field is kBadReply.
int CObjectStorageClient::ReadReplyCode(bool transferred, const std::string& reply) {
  if (!transferred) return kRequestFailed;
  Json::Value value;
  int code = 0;
  if (!ParseJsonObjectReply(reply, value) ||
      !ReadJsonInt(value, "code", code, JsonPresence::Required))
    return kBadReply;
  return code;
}

int CObjectStorageClient::PutObject(const std::string& bucket, const std::string& key, FILE* file) {
  if (!file) return kFileReadFailed;
  if (endpoint_.empty()) return kRequestFailed;
  CCurlHttp http;
  std::string reply;
  const bool sent = http.PostFileStream(
      endpoint_ + "/storage/v1/put" + Query("PUT", bucket, key, kRequestValidity), file, {},
      &reply);
  return ReadReplyCode(sent, reply);
}

std::string CObjectStorageClient::GeneratePresignedUrl(const std::string& bucket,
                                                       const std::string& key, int validSeconds) {
  // A validity of zero or less gives an empty string, which callers must check. A returned address
  // does not prove that the object exists.
  if (endpoint_.empty() || validSeconds <= 0) return {};
  return endpoint_ + "/storage/v1/get" + Query("GET", bucket, key, validSeconds);
}

int CObjectStorageClient::DeleteObject(const std::string& bucket, const std::string& key) {
  if (endpoint_.empty()) return kRequestFailed;
  CCurlHttp http;
  const std::string reply = http.PostWithHeaders(
      endpoint_ + "/storage/v1/delete" + Query("DELETE", bucket, key, kRequestValidity), "", {});
  // PostWithHeaders returns just the reply text, so an empty one counts as a failed transfer.
  return ReadReplyCode(!reply.empty(), reply);
}

// Names the client's own codes and the service's numeric ones for log lines; 500, for instance,
// gives "UnknownError".
std::string CObjectStorageClient::ErrorName(int code) {
  switch (code) {
    case kOk:
      return "Ok";
    case kRequestFailed:
      return "RequestFailed";
    case kFileReadFailed:
      return "FileReadFailed";
    case kBadReply:
      return "BadReply";
    case kServiceExpired:
      return "ServiceExpired";
    case 400:
      return "InvalidArgument";
    case 403:
      return "SignatureMismatch";
    case 404:
      return "NoSuchObject";
    default:
      return "UnknownError";
  }
}
