#pragma once
// The speech vendor's object storage: put, presigned get and delete of objects under a bucket and
// a key, kept as private files in the work folder (an object never sits in memory; a put's body
// streams to its file, and only after its signature was checked). Every request carries in its
// query the bucket, the key, the access key in hex ("access"), the signing time ("time", seconds
// since 1970), the validity ("expires", seconds) and "sign": hex HMAC-SHA256 under the storage
// secret key ("YSK") over "METHOD\nbucket\nkey\ntime\nexpires", METHOD being PUT, GET or DELETE.
#include <map>
#include <mutex>
#include <string>

#include "backend/Routes.h"
#include "backend/Secrets.h"

namespace backend {

class ObjectStorage {
 public:
  static constexpr size_t kMaxStoredBytes = 512u * 1024 * 1024;
  static constexpr size_t kMaxObjectBytes = 64u * 1024 * 1024;  // one audio object

  ObjectStorage(const Secrets& secrets, std::string folder)
      : secrets_(secrets), folder_(std::move(folder)) {}
  ~ObjectStorage();
  void Register(Routes& routes);

  // The object a presigned download address names, when the address is one of this storage's,
  // its signature holds and it has not expired.
  bool Resolve(const std::string& url, std::string& bytes) const;

 private:
  // The bucket and key of a request signed for the method; empty reason when it is valid.
  std::string Check(const httplib::Params& params, const std::string& method, std::string& bucket,
                    std::string& key) const;

  struct Object {
    std::string path;
    uint64_t size = 0;
  };
  void Put(const httplib::Request& request, Uploads& files, httplib::Response& response);
  // A reading descriptor of the object's file; -1 when there is no such object.
  int Open(const std::string& bucket, const std::string& key, uint64_t& size) const;

  const Secrets& secrets_;
  const std::string folder_;
  mutable std::mutex mutex_;
  std::map<std::string, Object> objects_;  // by bucket "\n" key
  uint64_t storedBytes_ = 0;
};

// The value of a query parameter that must appear exactly once; false otherwise.
bool SingleParam(const httplib::Params& params, const std::string& name, std::string& value);

}  // namespace backend
