#pragma once
// The server's route table, installed the same on the HTTP and the HTTPS listener. Service
// routes are recorded in the request log and answer a scripted reply for their path when one is
// queued; test routes exist only when the request log is on, and answer only a request that
// carries the test credential (header kTestCredentialHeader).
//
// Every route gets these rules from the table, without code of its own:
//  - A query or form that names a parameter twice is refused before the handler runs (a signature
//    checked over one copy must never be acted on with the other). The route's options.refuse
//    answers it: a signed route passes its signature error. Without one: 400.
//  - Nothing of a body is read before the request line and headers pass the route's
//    options.admit (credentials, a signature in the query): a refused request never costs its
//    body. "Expect: 100-continue" is answered by the same checks and budgets.
//  - A body is counted while it is read, chunked or not, and refused with 413 past
//    options.maxBody (kDefaultMaxBody unless the route asks for more).
//  - What bodies keep in memory, all requests together, stays within kBodyMemoryBudget; a
//    request that would go past it is answered busy (options.busy; without one, 503).
//  - An upload route without options.admit takes files from anyone: its credentials are in the
//    body. What such uploads hold on disk until their handler has run, all together, stays
//    within the unchecked-upload budget (SetUncheckedUploadBudget): a stated length is taken
//    ahead, so a body that does not fit is answered busy before any of it is read, and a client
//    that waits for "100 Continue" gets it only when its body fits.
//  - No reply names a folder of the server (HidePath): it is cut out of every reply body.
//  - Methods other than GET, HEAD and POST are refused before any body is read.
// Upload routes stream the file parts of a multipart body, or a whole body of another type, to
// private files (UploadedFile). What one connection can hold is bounded by the listeners
// (Listener.h).
#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backend/BodyBudget.h"
#include "backend/RequestLog.h"
#include "backend/UploadedFile.h"

namespace backend {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using Uploads = std::vector<std::unique_ptr<UploadedFile>>;
// An upload route's handler: the request's fields as for any route, its file parts (or its whole
// body, when it is not a multipart form) as files.
using UploadHandler =
    std::function<void(const httplib::Request&, Uploads& files, httplib::Response&)>;

inline constexpr size_t kDefaultMaxBody = 1024 * 1024;
inline constexpr size_t kBodyMemoryBudget = 24 * 1024 * 1024;
inline constexpr size_t kUncheckedUploadBudget = 512u * 1024 * 1024;

struct RouteOptions {
  size_t maxBody = kDefaultMaxBody;
  Handler refuse;
  // Answers a request that finds no room in a budget; without it, 503.
  Handler busy;
  // Checks the request line and headers before any body is read; false refuses the request
  // with the reply it set.
  std::function<bool(const httplib::Request&, httplib::Response&)> admit;
};

class Routes {
 public:
  explicit Routes(RequestLog& log) : log_(log) {}

  void Get(const std::string& pattern, Handler handler, RouteOptions options = {});
  void Post(const std::string& pattern, Handler handler, RouteOptions options = {});
  // A POST whose file parts (or whole body) are streamed to private files in the folder.
  void Upload(const std::string& pattern, const std::string& folder, UploadHandler handler,
              RouteOptions options);
  void TestGet(const std::string& pattern, Handler handler);
  void TestPost(const std::string& pattern, Handler handler);
  bool testRoutes() const { return log_.enabled(); }

  // The secret a test route's request must carry; test routes refuse everything while unset.
  void SetTestCredential(const std::string& credential) { testCredential_ = credential; }
  // A folder no reply may name.
  void HidePath(const std::string& folder);
  // What the files of upload routes without an admit check may hold on disk together before
  // their handlers have run (kUncheckedUploadBudget unless set); before Install.
  void SetUncheckedUploadBudget(size_t bytes) { uncheckedUploads_.SetLimit(bytes); }

  // Registers every route, then a catch-all that answers scripted replies or 404, and the
  // refusal of other methods, the checks of "Expect: 100-continue" and an exception handler that
  // says nothing about the server.
  void Install(httplib::Server& server) const;

 private:
  struct Route {
    bool post = false;
    bool test = false;
    std::string pattern;
    Handler handler;
    UploadHandler upload;
    std::string uploadFolder;
    RouteOptions options;
    std::regex regex;  // the pattern, to find the route before cpp-httplib routes the request
  };
  // The shares of the budgets that a request's body holds.
  struct BodyShares {
    BodyBudget::Share memory, disk;
    bool reserved = false;  // what its stated length needs is taken
  };
  static const Route& CatchAll(bool post);
  // Whether the route's files come before any credential was checked.
  static bool TakesUncheckedFiles(const Route& route) {
    return !route.uploadFolder.empty() && !route.options.admit;
  }
  // The POST route cpp-httplib will pick for the path.
  const Route& FindPost(const std::string& path) const;
  // The checks made before any body is read; false when the response refuses the request.
  bool Admit(const Route& route, const httplib::Request& request,
             httplib::Response& response) const;
  // Takes ahead the share of the budgets that the request's stated length needs; false when the
  // response says the server is busy.
  bool ReserveBody(const Route& route, const httplib::Request& request, BodyShares& shares,
                   httplib::Response& response) const;
  void Busy(const Route& route, const httplib::Request& request, httplib::Response& response) const;
  void Add(bool post, bool test, const std::string& pattern, Handler handler, RouteOptions options);
  // bodyRead (for a POST) is set once the whole body was read; shares holds what the body takes
  // of the budgets, and outlives the request's files.
  void Serve(const Route& route, const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader* read, BodyShares* shares, bool* bodyRead) const;
  bool ReadBody(const Route& route, httplib::Request& request, const httplib::ContentReader& read,
                BodyShares& shares, PartList& parts, Uploads& files,
                httplib::Response& response) const;
  void Refuse(const Route& route, const httplib::Request& request,
              httplib::Response& response) const;
  bool HasTestCredential(const httplib::Request& request) const;
  void Scrub(httplib::Response& response) const;

  // What the "100 Continue" check took of the budgets for the request that this connection
  // thread serves: the route's handler, which runs next on the same thread, takes it over, so a
  // body that was told to come has its room.
  static thread_local BodyShares admittedBody_;

  RequestLog& log_;
  std::vector<Route> routes_;
  std::string testCredential_;
  std::vector<std::string> hiddenPaths_;
  // Bytes of bodies kept in memory by the requests being served, and on disk by unchecked
  // uploads.
  mutable BodyBudget bodyMemory_{kBodyMemoryBudget};
  mutable BodyBudget uncheckedUploads_{kUncheckedUploadBudget};
};

// The text with every occurrence of the folders (and the rest of each path in them) replaced.
std::string HidePaths(const std::string& text, const std::vector<std::string>& folders);

void SendJson(httplib::Response& response, const Json::Value& value);
bool ParseJson(const std::string& text, Json::Value& value);

}  // namespace backend
