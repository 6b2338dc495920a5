/*
 * Keeps uploaded objects as files and serves them to requests whose query carries a valid
 * signature. Register attaches Check to each route as its admit step, and the handlers then call
 * Check again just to obtain the bucket and key. Resolve takes the same path for a whole address,
 * without going through a route, and reads the object into memory. The map of objects and the
 * running total of stored bytes change together under one mutex, while file contents are read
 * outside it.
 */
#include "backend/ObjectStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The rest of the file, up to limit bytes; false past it or on a read error.
bool ReadAll(int fd, uint64_t limit, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal may interrupt read before any data arrives; that is no error, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (bytes.size() + size_t(got) > limit) return false;
    bytes.append(buffer, size_t(got));
  }
}

bool ParseNumber(const std::string& text, long long& value) {
  // Eighteen digits stay below the long long maximum of about 9.2e18, so neither atoll nor the
  // later sum of signing time and validity can overflow. Signs and spaces are refused along with
  // every other non-digit.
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
  // The bucket and key are read first, so they are already filled in when a later test fails; the
  // route handlers depend on this.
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
  // Both ends are inclusive: signed at 1000 with a validity of 60, a request passes while the
  // clock reads 700 to 1060.
  if (signedAt > now + kClockSkew || signedAt + validity < now) return "request expired";
  if (!ConstantTimeEquals(HexText(secrets_.KeyBytes("YAK")), access)) return "unknown access key";
  // The time and expires go in as the client wrote them, not as parsed numbers, so a leading zero
  // is part of what was signed. The method is covered too, which keeps a signature for GET from
  // passing as one for DELETE.
  const std::string text = method + "\n" + bucket + "\n" + key + "\n" + time + "\n" + expires;
  if (!ConstantTimeEquals(HexText(HmacSha256(secrets_.KeyBytes("YSK"), text)), sign))
    return "signature mismatch";
  return {};
}

bool ObjectStorage::Resolve(const std::string& url, std::string& bytes) const {
  const size_t question = url.find('?');
  if (question == std::string::npos) return false;
  const std::string address = url.substr(0, question);
  // The length test comes first because the subtraction below would wrap around for an address
  // shorter than the path.
  if (address.size() < strlen(kGetPath) ||
      address.compare(address.size() - strlen(kGetPath), std::string::npos, kGetPath) != 0)
    return false;
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(question + 1), params);
  std::string bucket, key;
  if (!Check(params, "GET", bucket, key).empty()) return false;
  uint64_t size = 0;
  const int fd = Open(bucket, key, size);
  if (fd < 0) return false;
  bytes.clear();
  const bool ok = ReadAll(fd, kMaxObjectBytes, bytes);
  close(fd);
  return ok;
}

ObjectStorage::~ObjectStorage() {
  // The stored files last no longer than this object; the index exists only in memory, so nothing
  // could find them afterwards.
  for (const auto& [name, object] : objects_) unlink(object.path.c_str());
}

int ObjectStorage::Open(const std::string& bucket, const std::string& key, uint64_t& size) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(bucket + "\n" + key);
  if (it == objects_.end()) return -1;
  size = it->second.size;
  // Open while locked: a put or delete that follows replaces the name, not this file.
  return open(it->second.path.c_str(), O_RDONLY | O_CLOEXEC);
}

void ObjectStorage::Put(const httplib::Request& request, Uploads& files,
                        httplib::Response& response) {
  std::string bucket, key;
  // The result is ignored because the signature may have expired while the body was arriving;
  // bucket and key are set even then.
  Check(request.params, "PUT", bucket, key);  // admitted: the signature held
  if (files.size() != 1) return Reply(response, 400, 400, "no object");
  UploadedFile& file = *files[0];
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates an entry with size 0 and an empty path when the key is new, so the sums below work for
  // a first put and a replacement alike.
  Object& object = objects_[bucket + "\n" + key];
  // The object being replaced gives its space back first: with 505 MiB stored, putting 12 MiB over
  // 10 MiB makes 507 and fits under 512.
  if (storedBytes_ - object.size + file.size() > kMaxStoredBytes) {
    // An entry just created must not stay behind without a file, or Open would find it. An older
    // object keeps its entry and its file when the put is refused.
    if (object.path.empty()) objects_.erase(bucket + "\n" + key);
    return Reply(response, 507, 507, "storage full");
  }
  // Downloads already under way hold their own descriptor, so they go on reading the old contents
  // after the name is gone.
  if (!object.path.empty()) unlink(object.path.c_str());
  storedBytes_ = storedBytes_ - object.size + file.size();
  object.size = file.size();
  object.path = file.Take();
  Reply(response, 200, 0, "ok");
}

void ObjectStorage::Register(Routes& routes) {
  // Each route's signature is checked from its query before any body is read.
  auto signedFor = [this](const char* method) {
    RouteOptions options;
    // The lambda copies the method pointer, which stays valid because the callers pass string
    // literals.
    options.admit = [this, method](const httplib::Request& request, httplib::Response& response) {
      std::string bucket, key;
      const std::string refused = Check(request.params, method, bucket, key);
      if (!refused.empty()) Reply(response, 403, 403, refused);
      return refused.empty();
    };
    return options;
  };
  RouteOptions put = signedFor("PUT");
  put.maxBody = kMaxObjectBytes;
  routes.Upload(
      "/storage/v1/put", folder_,
      [this](const httplib::Request& q, Uploads& files, httplib::Response& r) { Put(q, files, r); },
      put);
  routes.Get(
      kGetPath,
      [this](const httplib::Request& request, httplib::Response& response) {
        std::string bucket, key;
        Check(request.params, "GET", bucket, key);
        uint64_t size = 0;
        const int fd = Open(bucket, key, size);
        if (fd < 0) return Reply(response, 404, 404, "no such object");
        // The descriptor must stay open until the provider is done, long after this handler
        // returns. The provider's copies share it, and the last one to go closes it.
        auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
          close(*f);
          delete f;
        });
        response.set_content_provider(
            size_t(size), "application/octet-stream",
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
              char buffer[64 * 1024];
              // pread takes the offset httplib asks for and ignores the file position. A result of
              // 0 or less ends the transfer as failed, since the announced size can no longer be
              // delivered.
              const ssize_t got =
                  pread(*file, buffer, std::min(length, sizeof buffer), off_t(offset));
              return got > 0 && sink.write(buffer, size_t(got));
            });
      },
      signedFor("GET"));
  routes.Post(
      "/storage/v1/delete",
      [this](const httplib::Request& request, httplib::Response& response) {
        std::string bucket, key;
        Check(request.params, "DELETE", bucket, key);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(bucket + "\n" + key);
        if (it == objects_.end()) return Reply(response, 404, 404, "no such object");
        // The size and path are used before erase, which invalidates the iterator.
        storedBytes_ -= it->second.size;
        unlink(it->second.path.c_str());
        objects_.erase(it);
        Reply(response, 200, 0, "ok");
      },
      signedFor("DELETE"));
}

}  // namespace backend
