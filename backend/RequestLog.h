#pragma once
// What tests see of the traffic: every request the services got (method, path, target, headers,
// raw body; for multipart forms also each part) and queues of scripted replies that answer a path
// in place of its service. Only active when the server runs with its test routes on.
#include <httplib.h>
#include <json/json.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace backend {

// The header that carries the test routes' credential; never logged.
inline constexpr const char* kTestCredentialHeader = "X-Test-Credential";

// A multipart request's part as the log keeps it.
struct LoggedPart {
  std::string name, filename, contentType;
  std::string content;  // the content; for a part that went to a file, only when it is small
  uint64_t size = 0;
  std::string md5;  // set when the content went to a file
  bool toFile = false;
};
using PartList = std::vector<LoggedPart>;

class RequestLog {
 public:
  explicit RequestLog(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }

  // parts: a multipart request's parts in the order they were sent; for another request, the
  // body when it went to a file.
  void Record(const httplib::Request& request, const PartList& parts);
  // Entries in arrival order, only those for the path when it is non-empty.
  Json::Value Entries(const std::string& path) const;
  void Clear();

  void PushReply(const std::string& path, const std::string& body);
  bool PopReply(const std::string& path, std::string& body);

 private:
  const bool enabled_;
  mutable std::mutex mutex_;
  std::deque<Json::Value> entries_;
  std::map<std::string, std::deque<std::string>> replies_;
};

// The body of a multipart request as it came, rebuilt from its parts in the order they were sent
// (the parser keeps no copy); false when a part's content was not kept.
bool RebuildMultipartBody(const httplib::Request& request, const PartList& parts,
                          std::string& body);

}  // namespace backend
