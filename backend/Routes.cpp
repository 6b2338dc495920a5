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

Handler Routes::Wrap(const Handler& handler) const {
  RequestLog* log = &log_;
  return [log, handler](const httplib::Request& request, httplib::Response& response) {
    log->Record(request);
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
  for (const auto& route : routes_) {
    Handler h = route.test ? route.handler : Wrap(route.handler);
    if (route.post)
      server.Post(route.pattern, h);
    else
      server.Get(route.pattern, h);
  }
  server.Get(".*", Wrap(nullptr));
  server.Post(".*", Wrap(nullptr));
}

}  // namespace backend
