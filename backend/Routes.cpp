#include "backend/Routes.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "backend/Digest.h"

namespace backend {
namespace {

// Each part of a multipart body counts this much besides its content: its headers, and what
// keeping it costs.
constexpr size_t kPartOverhead = 256;
// What the request log keeps of a part that went to a file.
constexpr size_t kLoggedHead = 1024 * 1024;
// Read and write time-outs of a connection, and the listener's workers: with a few dozen of
// them, slow or stalled clients only hold their own connection until its time-out.
constexpr time_t kSocketTimeoutSeconds = 10;
constexpr size_t kWorkers = 64;

void PlainError(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

// A name given twice among the parameters (the query, and a URL-encoded form's fields).
bool RepeatsAName(const httplib::Params& params) {
  for (auto it = params.begin(); it != params.end();) {
    auto next = params.upper_bound(it->first);
    if (std::distance(it, next) > 1) return true;
    it = next;
  }
  return false;
}

bool DeclaredLength(const httplib::Request& request, uint64_t& length) {
  if (!request.has_header("Content-Length")) return false;
  const std::string text = request.get_header_value("Content-Length");
  char* end = nullptr;
  length = strtoull(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

}  // namespace

void SendJson(httplib::Response& response, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  response.set_content(Json::writeString(builder, value), "application/json; charset=utf-8");
}

bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

std::string HidePaths(const std::string& text, const std::vector<std::string>& folders) {
  std::string out = text;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at)) {
      size_t end = at + folder.size();
      while (end < out.size() && !isspace(static_cast<unsigned char>(out[end])) &&
             std::string("\"':,;<>").find(out[end]) == std::string::npos)
        ++end;
      static const std::string kHidden = "[server file]";
      out.replace(at, end - at, kHidden);
      at += kHidden.size();
    }
  }
  return out;
}

void Routes::Add(bool post, bool test, const std::string& pattern, Handler handler,
                 RouteOptions options) {
  Route route;
  route.post = post;
  route.test = test;
  route.pattern = pattern;
  route.handler = std::move(handler);
  route.options = std::move(options);
  routes_.push_back(std::move(route));
}

void Routes::Get(const std::string& pattern, Handler handler, RouteOptions options) {
  Add(false, false, pattern, std::move(handler), std::move(options));
}
void Routes::Post(const std::string& pattern, Handler handler, RouteOptions options) {
  Add(true, false, pattern, std::move(handler), std::move(options));
}
void Routes::Upload(const std::string& pattern, const std::string& folder, UploadHandler handler,
                    RouteOptions options) {
  Add(true, false, pattern, nullptr, std::move(options));
  routes_.back().upload = std::move(handler);
  routes_.back().uploadFolder = folder;
}
void Routes::TestGet(const std::string& pattern, Handler handler) {
  if (log_.enabled()) Add(false, true, pattern, std::move(handler), {});
}
void Routes::TestPost(const std::string& pattern, Handler handler) {
  if (log_.enabled()) Add(true, true, pattern, std::move(handler), {});
}

void Routes::HidePath(const std::string& folder) {
  // Only absolute paths: a relative one is an everyday word.
  if (folder.size() > 1 && folder[0] == '/') hiddenPaths_.push_back(folder);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) && folder != resolved && strlen(resolved) > 1)
    hiddenPaths_.push_back(resolved);
  // Longest first, so a folder inside another is cut out whole.
  std::sort(hiddenPaths_.begin(), hiddenPaths_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

bool Routes::HasTestCredential(const httplib::Request& request) const {
  return !testCredential_.empty() &&
         ConstantTimeEquals(testCredential_, request.get_header_value(kTestCredentialHeader));
}

void Routes::Refuse(const Route& route, const httplib::Request& request,
                    httplib::Response& response) const {
  if (route.options.refuse)
    route.options.refuse(request, response);
  else
    PlainError(response, 400, "a parameter is given more than once");
}

void Routes::Scrub(httplib::Response& response) const {
  if (hiddenPaths_.empty()) return;
  if (!response.body.empty()) response.body = HidePaths(response.body, hiddenPaths_);
  for (auto& [name, value] : response.headers) value = HidePaths(value, hiddenPaths_);
}

// Reads a POST's body through the server's streaming reader, counting it against the route's
// limit. A multipart form keeps the order of its parts: parts lists them in the order sent; the
// fields go to request.files, and on an upload route the file parts to files. Other bodies go to
// request.body, and a URL-encoded form also to request.params. False when the body is malformed
// or too large: the response then says which.
bool Routes::ReadBody(const Route& route, httplib::Request& request,
                      const httplib::ContentReader& read, PartList& parts, Uploads& files,
                      httplib::Response& response) const {
  // On an upload route only the file parts, which go to files, may take its larger limit: what
  // is kept in memory stays within the default.
  const size_t limit = route.options.maxBody;
  const size_t memoryLimit = route.uploadFolder.empty() ? limit : std::min(limit, kDefaultMaxBody);
  size_t counted = 0, inMemory = 0;
  bool tooLarge = false, failed = false;
  auto count = [&](size_t size, bool kept) {
    counted += size;
    if (kept) inMemory += size;
    tooLarge = counted > limit || inMemory > memoryLimit;
    return !tooLarge;
  };
  bool ok;
  if (request.is_multipart_form_data()) {
    std::string* field = nullptr;
    UploadedFile* file = nullptr;
    ok = read(
        [&](const httplib::MultipartFormData& part) {
          if (!count(kPartOverhead + part.name.size() + part.filename.size(), true)) return false;
          field = nullptr;
          file = nullptr;
          if (!part.filename.empty() && !route.uploadFolder.empty()) {
            files.push_back(
                std::make_unique<UploadedFile>(part.name, part.filename, part.content_type));
            file = files.back().get();
            if (!file->Create(route.uploadFolder)) {
              failed = true;
              return false;
            }
          } else {
            field = &request.files.emplace(part.name, part)->second.content;
          }
          LoggedPart logged;
          logged.name = part.name;
          logged.filename = part.filename;
          logged.contentType = part.content_type;
          parts.push_back(std::move(logged));
          return true;
        },
        [&](const char* data, size_t size) {
          if (parts.empty() || !count(size, field != nullptr)) return false;
          parts.back().size += size;
          if (field) {
            field->append(data, size);
          } else if (!file->Append(data, size)) {
            failed = true;
            return false;
          }
          return true;
        });
    for (auto& f : files) {
      if (!f->Finish()) {
        failed = true;
        ok = false;
      }
    }
  } else {
    ok = read([&](const char* data, size_t size) {
      if (!count(size, true)) return false;
      request.body.append(data, size);
      return true;
    });
    if (ok &&
        request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      httplib::detail::parse_query_text(request.body, request.params);
  }
  if (ok) return true;
  if (tooLarge)
    PlainError(response, 413, "the request body is too large");
  else if (failed)
    PlainError(response, 503, "the upload could not be stored");
  else
    PlainError(response, 400, "the request body is malformed");
  return false;
}

void Routes::Serve(const Route& route, const httplib::Request& original,
                   httplib::Response& response, const httplib::ContentReader* read,
                   bool* bodyRead) const {
  if (route.test && !HasTestCredential(original)) {
    return PlainError(response, 403, "test routes need the test credential");
  }
  httplib::Request request = original;
  if (RepeatsAName(request.params)) return Refuse(route, request, response);
  PartList parts;
  Uploads files;
  if (read) {
    uint64_t declared = 0;
    if (DeclaredLength(request, declared) && declared > route.options.maxBody)
      return PlainError(response, 413, "the request body is too large");
    if (!ReadBody(route, request, *read, parts, files, response)) return Scrub(response);
    *bodyRead = true;
    // The query's names and the form's, together.
    httplib::Params names = request.params;
    for (const auto& part : parts) names.emplace(part.name, "");
    if (RepeatsAName(names)) return Refuse(route, request, response);
  }

  if (route.test) {
    route.handler(request, response);
    return;
  }
  if (log_.enabled()) {
    size_t next = 0;
    for (auto& part : parts) {
      if (!part.filename.empty() && !route.uploadFolder.empty()) {
        const UploadedFile& file = *files[next++];
        part.md5 = file.md5();
        if (file.size() <= kLoggedHead) part.content = file.Head(kLoggedHead);
      } else {
        auto range = request.files.equal_range(part.name);
        if (range.first != range.second) part.content = range.first->second.content;
      }
    }
    log_.Record(request, parts);
  }
  std::string scripted;
  if (log_.PopReply(request.path, scripted)) {
    const bool json = !scripted.empty() && (scripted[0] == '{' || scripted[0] == '[');
    response.set_content(scripted,
                         json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
    return;
  }
  if (route.upload)
    route.upload(request, files, response);
  else if (route.handler)
    route.handler(request, response);
  else
    PlainError(response, 404, "not found");
  Scrub(response);
}

void Routes::Install(httplib::Server& server) const {
  auto install = [this, &server](const Route& route) {
    if (!route.post) {
      server.Get(route.pattern, [this, &route](const httplib::Request& q, httplib::Response& r) {
        Serve(route, q, r, nullptr, nullptr);
      });
    } else {
      server.Post(route.pattern, [this, &route](const httplib::Request& q, httplib::Response& r,
                                                const httplib::ContentReader& read) {
        bool bodyRead = false;
        Serve(route, q, r, &read, &bodyRead);
        // What is left of a refused body must not be taken for the next request: the client is
        // asked to close (the listener reads at most a few more requests from the connection).
        if (!bodyRead) r.set_header("Connection", "close");
      });
    }
  };
  for (const auto& route : routes_) install(route);
  // Kept alive with the listeners: the handlers refer to them.
  static const Route* const catchAll = [] {
    static Route routes[2];
    routes[0].pattern = routes[1].pattern = ".*";
    routes[1].post = true;
    return routes;
  }();
  install(catchAll[0]);
  install(catchAll[1]);
}

void ConfigureListener(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_read_timeout(kSocketTimeoutSeconds, 0);
  server.set_write_timeout(kSocketTimeoutSeconds, 0);
  // Routes count their bodies themselves; this only meets a body that no route reads.
  server.set_payload_max_length(size_t(1) << 32);
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.method == "HEAD" || request.method == "POST")
      return httplib::Server::HandlerResponse::Unhandled;
    response.set_header("Connection", "close");
    PlainError(response, 405, "method not allowed");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        PlainError(response, 500, "internal error");
      });
}

}  // namespace backend
