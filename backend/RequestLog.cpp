/*
 * Turns each recorded request into a JSON entry and keeps the latest ones in memory, next to
 * queues of scripted replies held per path. Record builds the whole entry first, choosing text,
 * Base64 or just size and MD5 for each body, and takes the mutex only to append it. Entries, Clear
 * and the two reply methods lock the same mutex, so they can run on different threads. A multipart
 * body is put together again from its parts, which works only while every part's content is still
 * held.
 */
#include "backend/RequestLog.h"

#include <strings.h>

#include "backend/Digest.h"

namespace backend {
namespace {

constexpr size_t kMaxEntries = 2000;

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t extra;
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
      extra = 1;
    else if ((c & 0xF0) == 0xE0)
      extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    // The last continuation byte must lie inside the string: a lone 0xC3 gives i = 0, extra = 1,
    // and 1 >= 1 fails before the loop below reads past the end.
    if (i + extra >= s.size() && extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Text stays text; anything else goes as Base64 with "<field>_encoding": "base64". Contents over
// a megabyte are left out, with their size and MD5 in "<field>_size" and "<field>_md5".
void PutBytes(Json::Value& object, const char* field, const std::string& bytes) {
  constexpr size_t kMaxLogged = 1024 * 1024;
  // Tested first, so a huge body is neither scanned nor encoded; exactly 1048576 bytes is still
  // logged in full.
  if (bytes.size() > kMaxLogged) {
    object[std::string(field) + "_size"] = static_cast<Json::UInt64>(bytes.size());
    object[std::string(field) + "_md5"] = Md5Hex(bytes);
    return;
  }
  // A zero byte is valid UTF-8, so it needs its own test to be sent as Base64.
  if (IsValidUtf8(bytes) && bytes.find('\0') == std::string::npos) {
    object[field] = bytes;
  } else {
    object[field] = Base64Encode(bytes);
    object[std::string(field) + "_encoding"] = "base64";
  }
}

std::string Boundary(const httplib::Request& request) {
  std::string type = request.get_header_value("Content-Type");
  auto pos = type.find("boundary=");
  if (pos == std::string::npos) return "";
  std::string b = type.substr(pos + 9);
  auto end = b.find(';');
  if (end != std::string::npos) b.resize(end);
  // Quotes are not part of the delimiter: "ab" in quotes gives ab. The size test keeps a single
  // quote mark from counting as both ends.
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

}  // namespace

bool RebuildMultipartBody(const httplib::Request& request, const PartList& parts,
                          std::string& body) {
  const std::string boundary = Boundary(request);
  body.clear();
  for (const auto& part : parts) {
    // Differing sizes mean the content was not kept; an empty part passes as 0 == 0. On false,
    // body may hold the earlier parts, so callers must not use it.
    if (part.content.size() != part.size) return false;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\n";
    if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
    body += "\r\n" + part.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return true;
}

void RequestLog::Record(const httplib::Request& request, const PartList& parts) {
  if (!enabled_) return;
  Json::Value entry;
  entry["method"] = request.method;
  entry["path"] = request.path;
  entry["target"] = request.target;
  Json::Value headers(Json::arrayValue);
  for (const auto& [name, value] : request.headers) {
    // cpp-httplib adds the four address and port entries itself; the client did not send them.
    // Header names ignore case, hence strcasecmp for the credential.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT" || strcasecmp(name.c_str(), kTestCredentialHeader) == 0)
      continue;
    // Name and value go as a pair in an array, since an object would keep just one of several
    // headers with the same name.
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(value);
    headers.append(pair);
  }
  entry["headers"] = headers;
  if (request.is_multipart_form_data()) {
    std::string body;
    uint64_t size = 0;
    for (const auto& part : parts) size += part.size;
    if (RebuildMultipartBody(request, parts, body))
      PutBytes(entry, "body", body);
    else
      entry["body_size"] = static_cast<Json::UInt64>(size);  // parts' contents only
    Json::Value logged(Json::arrayValue);
    for (const auto& part : parts) {
      Json::Value p;
      p["name"] = part.name;
      p["filename"] = part.filename;
      p["content_type"] = part.contentType;
      p["size"] = static_cast<Json::UInt64>(part.size);
      if (part.content.size() == part.size) {
        PutBytes(p, "content", part.content);
      } else {
        p["content_size"] = static_cast<Json::UInt64>(part.size);
        p["content_md5"] = part.md5;
      }
      logged.append(p);
    }
    entry["parts"] = logged;
  } else if (!parts.empty() && parts[0].content.size() != parts[0].size) {
    entry["body_size"] = static_cast<Json::UInt64>(parts[0].size);
    entry["body_md5"] = parts[0].md5;
  } else {
    PutBytes(entry, "body", parts.empty() ? request.body : parts[0].content);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
  // Each call adds one entry, so dropping one is enough: the 2001st pushes out the oldest.
  if (entries_.size() > kMaxEntries) entries_.pop_front();
}

Json::Value RequestLog::Entries(const std::string& path) const {
  Json::Value result(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_)
    if (path.empty() || e["path"].asString() == path) result.append(e);
  return result;
}

// Scripted replies still queued survive this.
void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

void RequestLog::PushReply(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path].push_back(body);
}

// Replies leave in the order they were pushed, each used once. A drained queue stays in the map,
// so both a missing path and an empty queue mean no reply, and body is then left unchanged.
bool RequestLog::PopReply(const std::string& path, std::string& body) {
  if (!enabled_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = replies_.find(path);
  if (it == replies_.end() || it->second.empty()) return false;
  body = std::move(it->second.front());
  it->second.pop_front();
  return true;
}

}  // namespace backend
