#pragma once
// Runs the built stand-in back end (build/backend/backend) for a test: free loopback ports, a
// fresh state folder, test routes on, the build's secrets (the same keys the language data
// carries). Stopped (SIGTERM) and its state folder removed on destruction.
//
//   testsupport::BackendServer server;              // starts it and waits until it listens
//   ASSERT_TRUE(server.running()) << server.error();
//   server.WriteServiceIni(dataFolder);              // dataFolder/service.ini -> this server
//   ... run the code under test ...
//   auto log = server.Requests("/st/audio_to_text"); // what it got
//   server.PushReply("/v1.0/getuserinfo.php", R"({"result":0,"errInfo":"SignErr"})");
//   std::string code = server.SmsCode("13800138000");
#include <json/json.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class BackendServer {
 public:
  // Starts at once; check running(). Without test routes the server runs as scripts/run.sh
  // starts it: no request log, no scripted replies, no hooks. Extra arguments go to the server;
  // environment entries ("NAME=value") replace the test's own for it.
  explicit BackendServer(bool testRoutes = true, std::vector<std::string> extraArguments = {},
                         std::vector<std::string> environment = {});
  pid_t pid() const { return pid_; }
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }

  std::string HttpUrl() const;   // "http://127.0.0.1:PORT", no trailing slash
  std::string HttpsUrl() const;  // "https://127.0.0.1:PORT"
  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  const std::string& stateFolder() const { return state_; }
  // What the server printed (start-up, one line per recognition, the SMS codes, errors).
  std::string ConsoleOutput() const;

  static std::string Executable();  // the built back end
  static std::string SecretsFolder();
  static std::string CaFile();  // the test CA that signed the server certificate
  // A service key as stored in service-keys.txt ("SK" plain, the others Base64).
  static std::string ServiceKey(const std::string& name);
  // A credential from credentials.txt ("BasicUser", "AccountPassword", ...).
  static std::string Credential(const std::string& name);
  // What the test routes require (header X-Test-Credential); Get and Post send it to "/test/...".
  static std::string TestCredential();

  // Writes folder/service.ini pointing every service at HttpsUrl() (mode 0600).
  bool WriteServiceIni(const std::string& folder) const;

  // Stops the server and starts it again on the same state folder (accounts survive; ports may
  // change, so write service.ini again).
  bool Restart();
  void Stop();

  // Test hooks.
  Json::Value Requests(
      const std::string& path = "") const;  // [{method,path,target,headers,body,...}]
  bool ClearRequests() const;
  bool PushReply(const std::string& path, const std::string& body) const;
  std::string SmsCode(const std::string& mobile) const;  // the last code "sent"; empty if none
  // What the sign-in page ("qr" or "qq") hands to the program; it then hands it over on load
  // without a click. An empty text restores the default answer and the click.
  bool SetSignInAnswer(const std::string& page, const std::string& text) const;
  bool SetForcedLogout(const std::string& account, bool on) const;

  struct Reply {
    long status = 0;  // 0 when the request failed
    std::string body;
  };
  // Plain requests to this server over HTTP; pathAndQuery starts with "/". A request to a test
  // route carries the test credential.
  Reply Get(const std::string& pathAndQuery) const;
  Reply Post(const std::string& pathAndQuery, const std::string& body,
             const std::string& contentType = "application/octet-stream") const;
  // Over HTTPS, checking the certificate against CaFile().
  Reply GetHttps(const std::string& pathAndQuery) const;
  // A GET of any address (https checked against CaFile()), with basic authentication when a
  // "user:password" is given.
  static Reply Fetch(const std::string& url, const std::string& userPassword = "");

 private:
  bool Start();

  std::string state_;
  std::string error_;
  bool testRoutes_ = true;
  std::vector<std::string> extraArguments_;
  std::vector<std::string> environment_;
  pid_t pid_ = -1;
  int httpPort_ = 0;
  int httpsPort_ = 0;
};

}  // namespace testsupport
