#pragma once
// Stand-in of the update host, under "/Orvalen/": "newversion.htm" ("version=" and the announced
// version, "0.0.0" until a test sets one), "version.htm" (the change log, a JSON array), "cd.cab"
// (the service configuration), "QelATConvertSetup.exe" (a test installer, a shell script) and its
// detached RSA-SHA256 signature "QelATConvertSetup.exe.sig" made with the installer-signing private
// key. Every reply carries its Content-Length. The test route "/test/update" (a JSON object)
// replaces any of "version", "changelog", "config", "installer", and sets "badSignature" (sign
// other bytes), "configStatus" (an error status for "cd.cab"), "stallConfigSeconds" (hold "cd.cab"
// back) and "throttleMs" (pause after each 8 KiB of the installer).
#include <atomic>
#include <mutex>
#include <string>

#include "backend/Routes.h"
#include "backend/Secrets.h"

namespace backend {

class UpdateHost {
 public:
  explicit UpdateHost(const Secrets& secrets);
  ~UpdateHost();
  void Register(Routes& routes);
  // Ends held-back and throttled replies (before the server stops).
  void Close() { closing_ = true; }

 private:
  struct State {
    // Nothing is newer than this, so a program started against the stand-in is offered no
    // update until a test announces one.
    std::string version = "0.0.0";
    std::string changelog;
    std::string config;
    std::string installer;
    bool badSignature = false;
    int configStatus = 200;
    int stallConfigSeconds = 0;
    int throttleMs = 0;
  };
  State Snapshot() const;
  void Configure(const httplib::Request& request, httplib::Response& response);
  void ServeConfig(httplib::Response& response);

  std::string privateKeyPath_;
  mutable std::mutex mutex_;
  State state_;
  std::atomic<bool> closing_{false};
};

}  // namespace backend
