#pragma once
// An in-process HTTP or HTTPS server on 127.0.0.1 with an ephemeral port, and throwaway
// certificates for it.
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace common_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A CA and a server certificate it signed for 127.0.0.1 and localhost, as PEM files in dir:
// ca.pem, server.pem, server.key.
struct TestCertificates {
  std::string caPath, certPath, keyPath;
};
TestCertificates MakeTestCertificates(const std::filesystem::path& dir);

class TestServer {
 public:
  TestServer();                                                         // plain HTTP
  TestServer(const std::string& certPath, const std::string& keyPath);  // HTTPS
  ~TestServer();

  httplib::Server& server() { return *server_; }
  // Starts listening; routes may be added before or after.
  void Start();
  // "http://127.0.0.1:port" or "https://127.0.0.1:port".
  std::string Url(const std::string& path = "") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  bool tls_ = false;
  int port_ = 0;
};

}  // namespace common_test
