#include "backend/Routes.h"

#include <memory>

namespace backend {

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

void Routes::Get(const std::string& pattern, Handler handler) {
  routes_.push_back({false, false, pattern, std::move(handler)});
}
void Routes::Post(const std::string& pattern, Handler handler) {
  routes_.push_back({true, false, pattern, std::move(handler)});
}
void Routes::TestGet(const std::string& pattern, Handler handler) {
  if (log_.enabled()) routes_.push_back({false, true, pattern, std::move(handler)});
}
void Routes::TestPost(const std::string& pattern, Handler handler) {
  if (log_.enabled()) routes_.push_back({true, true, pattern, std::move(handler)});
}

namespace {

// Reads a POST's body through the server's streaming reader, so a multipart form keeps the order
// of its parts: request.files gets every part, parts points at them in the order sent. Other
// bodies go to request.body, and a URL-encoded form also to request.params. False when the body
// is malformed or too large (the status says which).
bool ReadBody(httplib::Request& request, const httplib::ContentReader& read, PartList& parts,
              httplib::Response& response) {
  bool ok;
  if (request.is_multipart_form_data()) {
    httplib::MultipartFormData* current = nullptr;
    ok = read(
        [&](const httplib::MultipartFormData& part) {
          current = &request.files.emplace(part.name, part)->second;
          parts.push_back(current);
          return true;
        },
        [&current](const char* data, size_t size) {
          if (!current) return false;
          current->content.append(data, size);
          return true;
        });
  } else {
    ok = read([&request](const char* data, size_t size) {
      request.body.append(data, size);
      return true;
    });
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      httplib::detail::parse_query_text(request.body, request.params);
  }
  if (!ok && response.status < 400) response.status = 400;
  return ok;
}

}  // namespace

Routes::LoggedHandler Routes::Wrap(const Handler& handler) const {
  RequestLog* log = &log_;
  return [log, handler](const httplib::Request& request, const PartList& parts,
                        httplib::Response& response) {
    log->Record(request, parts);
    std::string scripted;
    if (log->PopReply(request.path, scripted)) {
      const bool json = !scripted.empty() && (scripted[0] == '{' || scripted[0] == '[');
      response.set_content(scripted,
                           json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
      return;
    }
    if (handler) {
      handler(request, response);
    } else {
      response.status = 404;
      response.set_content("not found", "text/plain");
    }
  };
}

void Routes::Install(httplib::Server& server) const {
  auto install = [&server](bool post, const std::string& pattern, LoggedHandler handler) {
    if (!post) {
      server.Get(pattern, [handler](const httplib::Request& request, httplib::Response& response) {
        handler(request, PartList(), response);
      });
      return;
    }
    server.Post(pattern, [handler](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& read) {
      httplib::Request whole = request;
      PartList parts;
      if (ReadBody(whole, read, parts, response)) handler(whole, parts, response);
    });
  };
  for (const auto& route : routes_) {
    if (route.test) {
      Handler h = route.handler;
      install(route.post, route.pattern,
              [h](const httplib::Request& q, const PartList&, httplib::Response& r) { h(q, r); });
    } else {
      install(route.post, route.pattern, Wrap(route.handler));
    }
  }
  install(false, ".*", Wrap(nullptr));
  install(true, ".*", Wrap(nullptr));
}

}  // namespace backend
