#include "backend/Routes.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "backend/Digest.h"
#include "common/JsonFields.h"

namespace backend {
namespace {

// Each part of a multipart body counts this much besides its content: its headers, and what
// keeping it costs.
constexpr size_t kPartOverhead = 256;
const char* const kBusy = "the server is busy; try again later";
// What the request log keeps of a part that went to a file.
constexpr size_t kLoggedHead = 1024 * 1024;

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

// Methods other than GET, HEAD and POST.
httplib::Server::HandlerResponse RefuseMethod(const httplib::Request& request,
                                              httplib::Response& response) {
  if (request.method == "GET" || request.method == "HEAD" || request.method == "POST")
    return httplib::Server::HandlerResponse::Unhandled;
  response.set_header("Connection", "close");
  PlainError(response, 405, "method not allowed");
  return httplib::Server::HandlerResponse::Handled;
}

bool DeclaredLength(const httplib::Request& request, uint64_t& length) {
  if (!request.has_header("Content-Length")) return false;
  const std::string text = request.get_header_value("Content-Length");
  char* end = nullptr;
  length = strtoull(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

}  // namespace

thread_local Routes::BodyShares Routes::admittedBody_;

void SendJson(httplib::Response& response, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  response.set_content(Json::writeString(builder, value), "application/json; charset=utf-8");
}

bool ParseJson(const std::string& text, Json::Value& value) { return ParseJsonValue(text, value); }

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
  route.regex = std::regex(pattern);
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
// limit and what it keeps in memory against the budget. A multipart form keeps the order of its
// parts: parts lists them in the order sent; the fields go to request.files, and on an upload
// route the file parts to files. Other bodies go on an upload route to one file, else to
// request.body, and a URL-encoded form also to request.params. False when the body is
// malformed, too large or over the budget: the response then says which.
bool Routes::ReadBody(const Route& route, httplib::Request& request,
                      const httplib::ContentReader& read, BodyShares& shares, PartList& parts,
                      Uploads& files, httplib::Response& response) const {
  // On an upload route only the file parts, which go to files, may take its larger limit: what
  // is kept in memory stays within the default.
  const size_t limit = route.options.maxBody;
  const size_t memoryLimit = route.uploadFolder.empty() ? limit : std::min(limit, kDefaultMaxBody);
  size_t counted = 0, inMemory = 0;
  bool tooLarge = false, failed = false, busy = false;
  auto count = [&](size_t size, bool kept) {
    counted += size;
    if (kept) inMemory += size;
    tooLarge = counted > limit || inMemory > memoryLimit;
    if (tooLarge) return false;
    busy = !(kept ? shares.memory : shares.disk).Take(size);
    return !busy;
  };
  auto newFile = [&](const std::string& name, const std::string& filename,
                     const std::string& contentType) {
    files.push_back(std::make_unique<UploadedFile>(name, filename, contentType));
    LoggedPart logged;
    logged.name = name;
    logged.filename = filename;
    logged.contentType = contentType;
    logged.toFile = true;
    parts.push_back(std::move(logged));
    failed = !files.back()->Create(route.uploadFolder);
    return failed ? nullptr : files.back().get();
  };
  auto toFile = [&](UploadedFile* file, const char* data, size_t size) {
    parts.back().size += size;
    failed = !file->Append(data, size);
    return !failed;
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
            file = newFile(part.name, part.filename, part.content_type);
            return file != nullptr;
          }
          field = &request.files.emplace(part.name, part)->second.content;
          LoggedPart logged;
          logged.name = part.name;
          logged.filename = part.filename;
          logged.contentType = part.content_type;
          parts.push_back(std::move(logged));
          return true;
        },
        [&](const char* data, size_t size) {
          if (parts.empty() || !count(size, field != nullptr)) return false;
          if (file) return toFile(file, data, size);
          parts.back().size += size;
          field->append(data, size);
          return true;
        });
  } else if (!route.uploadFolder.empty()) {
    UploadedFile* file = newFile("", "", request.get_header_value("Content-Type"));
    ok = file && read([&](const char* data, size_t size) {
           return count(size, false) && toFile(file, data, size);
         });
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
  for (auto& f : files) {
    if (!f->Finish()) {
      failed = true;
      ok = false;
    }
  }
  if (ok) return true;
  if (tooLarge)
    PlainError(response, 413, "the request body is too large");
  else if (busy)
    Busy(route, request, response);
  else if (failed)
    PlainError(response, 503, "the upload could not be stored");
  else
    PlainError(response, 400, "the request body is malformed");
  return false;
}

const Routes::Route& Routes::CatchAll(bool post) {
  static const Route* const routes = [] {
    static Route both[2];
    both[0].pattern = both[1].pattern = ".*";
    both[1].post = true;
    return both;
  }();
  return routes[post ? 1 : 0];
}

const Routes::Route& Routes::FindPost(const std::string& path) const {
  for (const auto& route : routes_)
    if (route.post && std::regex_match(path, route.regex)) return route;
  return CatchAll(true);
}

bool Routes::Admit(const Route& route, const httplib::Request& request,
                   httplib::Response& response) const {
  if (route.test && !HasTestCredential(request)) {
    PlainError(response, 403, "test routes need the test credential");
    return false;
  }
  if (RepeatsAName(request.params)) {
    Refuse(route, request, response);
    return false;
  }
  uint64_t declared = 0;
  if (route.post && DeclaredLength(request, declared) && declared > route.options.maxBody) {
    PlainError(response, 413, "the request body is too large");
    return false;
  }
  return !route.options.admit || route.options.admit(request, response);
}

bool Routes::ReserveBody(const Route& route, const httplib::Request& request, BodyShares& shares,
                         httplib::Response& response) const {
  shares.memory = BodyBudget::Share(bodyMemory_);
  shares.disk =
      TakesUncheckedFiles(route) ? BodyBudget::Share(uncheckedUploads_) : BodyBudget::Share();
  uint64_t declared = 0;  // Admit has held it to the route's limit
  if (DeclaredLength(request, declared) &&
      !(route.uploadFolder.empty() ? shares.memory : shares.disk).Reserve(size_t(declared))) {
    Busy(route, request, response);
    return false;
  }
  shares.reserved = true;
  return true;
}

void Routes::Busy(const Route& route, const httplib::Request& request,
                  httplib::Response& response) const {
  if (route.options.busy)
    route.options.busy(request, response);
  else
    PlainError(response, 503, kBusy);
}

void Routes::Serve(const Route& route, const httplib::Request& original,
                   httplib::Response& response, const httplib::ContentReader* read,
                   BodyShares* shares, bool* bodyRead) const {
  if (!Admit(route, original, response)) return Scrub(response);
  httplib::Request request = original;
  PartList parts;
  Uploads files;
  if (read) {
    if (!shares->reserved && !ReserveBody(route, request, *shares, response))
      return Scrub(response);
    if (!ReadBody(route, request, *read, *shares, parts, files, response)) return Scrub(response);
    *bodyRead = true;
    // The query's names and the form's, together.
    httplib::Params names = request.params;
    if (request.is_multipart_form_data())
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
      if (part.toFile) {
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
        Serve(route, q, r, nullptr, nullptr, nullptr);
      });
    } else {
      server.Post(route.pattern, [this, &route](const httplib::Request& q, httplib::Response& r,
                                                const httplib::ContentReader& read) {
        BodyShares shares = std::move(admittedBody_);
        admittedBody_ = BodyShares();
        bool bodyRead = false;
        Serve(route, q, r, &read, &shares, &bodyRead);
        // What is left of a refused body must not be taken for the next request: the client is
        // asked to close (the listener reads at most a few more requests from the connection).
        if (!bodyRead) r.set_header("Connection", "close");
      });
    }
  };
  for (const auto& route : routes_) install(route);
  install(CatchAll(false));
  install(CatchAll(true));

  // A client that waits for "100 Continue" before it sends its body gets the route's refusal
  // (or its busy answer, when the body would not fit its budget) instead; the connection then
  // ends, whether the client sends the body or not. A body that is told to come has its room
  // taken for it.
  server.set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        admittedBody_ = BodyShares();
        if (RefuseMethod(request, response) == httplib::Server::HandlerResponse::Unhandled) {
          const Route& route = FindPost(request.path);
          BodyShares shares;
          if (Admit(route, request, response) &&
              (request.method != "POST" || ReserveBody(route, request, shares, response))) {
            admittedBody_ = std::move(shares);
            return 100;
          }
        }
        Scrub(response);
        response.set_header("Connection", "close");
        if (response.status == -1) response.status = 200;
        return response.status;
      });
  // Routes count their bodies themselves; this only meets a body that no route reads.
  server.set_payload_max_length(size_t(1) << 32);
  server.set_pre_routing_handler(RefuseMethod);
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        PlainError(response, 500, "internal error");
      });
}

}  // namespace backend
