/*
 * Lets a test read, clear and script the request log over HTTP; the handlers keep a reference to
 * the log, so it must outlive the routes.
 */
#include "backend/TestRoutes.h"

namespace backend {

void RegisterTestRoutes(Routes& routes, RequestLog& log) {
  routes.TestGet("/test/requests", [&log](const httplib::Request& q, httplib::Response& r) {
    SendJson(r, log.Entries(q.get_param_value("path")));
  });
  routes.TestPost("/test/requests/clear", [&log](const httplib::Request&, httplib::Response& r) {
    log.Clear();
    SendJson(r, Json::Value(Json::objectValue));
  });
  routes.TestPost("/test/replies", [&log](const httplib::Request& q, httplib::Response& r) {
    const std::string path = q.get_param_value("path");
    // The empty check comes first, so path[0] is read only when there is a character.
    if (path.empty() || path[0] != '/') {
      r.status = 400;
      r.set_content("path must start with /", "text/plain");
      return;
    }
    log.PushReply(path, q.body);
    SendJson(r, Json::Value(Json::objectValue));
  });
}

}  // namespace backend
