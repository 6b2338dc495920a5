#pragma once
// The server's route table, installed the same on the HTTP and the HTTPS listener. Service
// routes are recorded in the request log and answer a scripted reply for their path when one is
// queued; test routes exist only when the request log is on.
#include <httplib.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/RequestLog.h"

namespace backend {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
// A multipart request's parts (in request.files, which sorts them by name) in the order they
// were sent.
using PartList = std::vector<const httplib::MultipartFormData*>;

class Routes {
 public:
  explicit Routes(RequestLog& log) : log_(log) {}

  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);
  void TestGet(const std::string& pattern, Handler handler);
  void TestPost(const std::string& pattern, Handler handler);
  bool testRoutes() const { return log_.enabled(); }

  // Registers every route, then a catch-all that answers scripted replies or 404.
  void Install(httplib::Server& server) const;

 private:
  struct Route {
    bool post;
    bool test;
    std::string pattern;
    Handler handler;
  };
  using LoggedHandler =
      std::function<void(const httplib::Request&, const PartList&, httplib::Response&)>;
  LoggedHandler Wrap(const Handler& handler) const;

  RequestLog& log_;
  std::vector<Route> routes_;
};

void SendJson(httplib::Response& response, const Json::Value& value);
bool ParseJson(const std::string& text, Json::Value& value);

}  // namespace backend
