/*
 * Starts the back end as a child process on a scratch state folder, waits for it to come up, and
 * talks to it over loopback with libcurl. Start spawns the program and polls the ready file, whose
 * contents give the ports that HttpUrl and HttpsUrl build on. All HTTP traffic goes through
 * Request, and the test hooks are thin wrappers over Get and Post. pid_ ties the life cycle
 * together: it is positive while there is a child to reap, and -1 otherwise.
 */
#include "support/BackendServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/Fixtures.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace testsupport {
namespace {

// Gives the value of the first "name=value" line, or an empty string when the file or the name is
// missing. The "=" is part of the comparison, so asking for "http" skips a line "https=40124".
std::string ReadKey(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
  return "";
}

// libcurl calls this once per received chunk, so the body grows by appending. Returning anything
// but the full size would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A null body makes a GET and a non-null one a POST, even when it is empty. On failure status
// stays 0.
BackendServer::Reply Request(const std::string& url, const std::string* body,
                             const std::string& contentType, const std::string& caFile,
                             const std::string& userPassword = "",
                             const std::string& extraHeader = "") {
  BackendServer::Reply reply;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return reply;
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a test process with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  if (!caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
  if (!userPassword.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(curl.get(), CURLOPT_USERPWD, userPassword.c_str());
  }
  if (!extraHeader.empty()) headers = curl_slist_append(headers, extraHeader.c_str());
  if (body) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must live until the transfer ends.
    // The explicit size below lets it contain zero bytes.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
  }
  // An HTTP error such as 404 still counts as CURLE_OK here, so callers see its status and body.
  if (curl_easy_perform(curl.get()) == CURLE_OK)
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  // The handle refers to this list during the transfer, so it is freed only afterwards; a null
  // list is accepted.
  curl_slist_free_all(headers);
  return reply;
}

// Requests to the test routes carry the test credential.
std::string TestHeaderFor(const std::string& pathAndQuery) {
  // A backward search from position 0 can match only at the start: "/test/sms" qualifies,
  // "/st/test/" does not.
  if (pathAndQuery.rfind("/test/", 0) != 0) return "";
  return "X-Test-Credential: " + BackendServer::TestCredential();
}

// Makes text fit for a query value: "/st/audio_to_text" becomes "%2Fst%2Faudio_to_text", so a "&"
// or "=" in it cannot split the query.
std::string Escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}

}  // namespace

std::string BackendServer::Executable() {
  return std::string(TEST_BINARY_DIR) + "/backend/backend";
}
std::string BackendServer::SecretsFolder() { return std::string(TEST_BINARY_DIR) + "/secrets"; }
std::string BackendServer::CaFile() { return SecretsFolder() + "/ca.pem"; }
std::string BackendServer::ServiceKey(const std::string& name) {
  return ReadKey(SecretsFolder() + "/service-keys.txt", name);
}
std::string BackendServer::Credential(const std::string& name) {
  return ReadKey(SecretsFolder() + "/credentials.txt", name);
}
std::string BackendServer::TestCredential() {
  return ReadKey(SecretsFolder() + "/test-credential.txt", "TestCredential");
}

BackendServer::BackendServer(bool testRoutes, std::vector<std::string> extraArguments,
                             std::vector<std::string> environment)
    : testRoutes_(testRoutes),
      extraArguments_(std::move(extraArguments)),
      environment_(std::move(environment)) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qelat-backend-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards. On
  // failure state_ stays empty and the destructor has no folder to remove.
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot make a state folder";
    return;
  }
  state_ = pattern;
  Start();
}

BackendServer::~BackendServer() {
  // The server has to end first, as it could still be writing into the folder that is removed
  // next.
  Stop();
  if (!state_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(state_, ec);
  }
}

bool BackendServer::Start() {
  const std::string ready = state_ + "/ready";
  const std::string logFile = state_ + "/backend.log";
  // After a Restart the old ready file would otherwise be taken for the new server's, along with
  // its old ports.
  unlink(ready.c_str());
  std::vector<std::string> argv = {
      Executable(),  "--secrets", SecretsFolder(), "--state", state_ + "/state",
      "--http-port", "0",         "--https-port",  "0",       "--ready-file",
      ready};
  if (testRoutes_) argv.push_back("--test-routes");
  argv.insert(argv.end(), extraArguments_.begin(), extraArguments_.end());
  // These pointers reach into the strings of argv, so argv must not change from here until the
  // spawn.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output from before a Restart. The child performs these actions in order,
  // so the log must be open before standard error is duplicated from it.
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The test's environment, with the given entries in place of those of the same names.
  std::vector<char*> env;
  for (auto& entry : environment_) env.push_back(entry.data());
  for (char** e = environ; *e; ++e) {
    const std::string name(*e, strcspn(*e, "="));
    bool replaced = false;
    // Whole names are compared: an entry "TZ=UTC" drops an inherited "TZ=CET" but leaves
    // "TZDIR=/x" alone.
    for (const auto& entry : environment_)
      replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(*e);
  }
  env.push_back(nullptr);
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, and pid_ is unspecified after a failure, hence
  // the reset.
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + argv[0] + ": " + strerror(rc);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // This also reaps a child that ended early. Clearing pid_ keeps Stop from signalling a process
    // that later gets the same number.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the back end stopped while starting: " + ::ReadFileBytes(logFile);
      return false;
    }
    const std::string ports = ::ReadFileBytes(ready);
    if (!ports.empty()) {
      httpPort_ = atoi(ReadKey(ready, "http").c_str());
      httpsPort_ = atoi(ReadKey(ready, "https").c_str());
      error_.clear();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopping before the log is read lets the message include what the server printed while ending.
  Stop();
  error_ = "the back end did not get ready: " + ::ReadFileBytes(logFile);
  return false;
}

void BackendServer::Stop() {
  // The guard matters because kill with -1 would signal every process the user may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 250; ++i) {  // five seconds
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool BackendServer::Restart() {
  Stop();
  return Start();
}

std::string BackendServer::ConsoleOutput() const {
  return ::ReadFileBytes(state_ + "/backend.log");
}

std::string BackendServer::HttpUrl() const {
  return "http://127.0.0.1:" + std::to_string(httpPort_);
}
std::string BackendServer::HttpsUrl() const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_);
}

bool BackendServer::WriteServiceIni(const std::string& folder) const {
  return RunProgram({Executable(), "--write-service-ini", folder + "/service.ini", "--secrets",
                     SecretsFolder(), "--base-url", HttpsUrl()});
}

BackendServer::Reply BackendServer::Get(const std::string& pathAndQuery) const {
  return Request(HttpUrl() + pathAndQuery, nullptr, "", "", "", TestHeaderFor(pathAndQuery));
}
BackendServer::Reply BackendServer::Post(const std::string& pathAndQuery, const std::string& body,
                                         const std::string& contentType) const {
  return Request(HttpUrl() + pathAndQuery, &body, contentType, "", "", TestHeaderFor(pathAndQuery));
}
// Unlike Get and Post, this adds no test credential, whatever the path.
BackendServer::Reply BackendServer::GetHttps(const std::string& pathAndQuery) const {
  return Request(HttpsUrl() + pathAndQuery, nullptr, "", CaFile());
}
BackendServer::Reply BackendServer::Fetch(const std::string& url, const std::string& userPassword) {
  return Request(url, nullptr, "", CaFile(), userPassword);
}

Json::Value BackendServer::Requests(const std::string& path) const {
  Reply reply = Get("/test/requests" + (path.empty() ? "" : "?path=" + Escape(path)));
  // An empty reply leaves this a null value, whose size() is 0.
  Json::Value value;
  Json::Reader().parse(reply.body, value);
  return value;
}

bool BackendServer::ClearRequests() const { return Post("/test/requests/clear", "").status == 200; }

bool BackendServer::PushReply(const std::string& path, const std::string& body) const {
  return Post("/test/replies?path=" + Escape(path), body).status == 200;
}

std::string BackendServer::SmsCode(const std::string& mobile) const {
  Reply reply = Get("/test/sms?mobile=" + Escape(mobile));
  Json::Value value;
  if (reply.status != 200 || !Json::Reader().parse(reply.body, value)) return "";
  return value.get("code", "").asString();
}

// An empty text still goes out as a POST, since Request goes by the pointer and not the length.
bool BackendServer::SetSignInAnswer(const std::string& page, const std::string& text) const {
  return Post("/test/signin?page=" + Escape(page), text, "text/plain").status == 200;
}

bool BackendServer::SetForcedLogout(const std::string& account, bool on) const {
  return Post("/test/account/logout?username=" + Escape(account) + "&on=" + (on ? "1" : "0"), "")
             .status == 200;
}

}  // namespace testsupport
