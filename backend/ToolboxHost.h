#pragma once
// Stand-in of the toolbox host: "/<code>/version.html" ("version=" and the list's version,
// "1.0.0" until a test sets one) and "/<code>/toolbox.zip" (the list: backend/toolbox/ packed
// as a ZIP whose entries are encrypted with the resource-archive password; "{host}" in
// "skin.xml" becomes the Host the archive was asked from), for any edition code; installers
// "/download/<name>" with their detached RSA-SHA256 signature "/download/<name>.sig" made with
// the installer-signing private key. Every reply carries its Content-Length.
// The test route "/test/toolbox" (a JSON object) sets "version", "zipStatus" (an error status
// for the archive), "archive" (bytes served in place of the packed list), "installers" (an
// object of name to script text, replacing the defaults), "installerStatus" (an error status
// for installers), "badSignature" (sign other bytes) and "throttleMs" (pause after each 8 KiB
// of an installer or the archive).
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "backend/Routes.h"
#include "backend/Secrets.h"

namespace backend {

class ToolboxHost {
 public:
  ToolboxHost(const Secrets& secrets, std::string listFolder);
  ~ToolboxHost();
  void Register(Routes& routes);
  void Close() { closing_ = true; }

  // The files of folder packed as a ZIP, every entry encrypted with password; {host} in
  // "skin.xml" replaced. Empty on failure.
  static std::string PackList(const std::string& folder, const std::string& password,
                              const std::string& host);

 private:
  struct State {
    std::string version = "1.0.0";
    int zipStatus = 200;
    std::optional<std::string> archive;
    std::map<std::string, std::string> installers;
    int installerStatus = 200;
    bool badSignature = false;
    int throttleMs = 0;
  };
  State Snapshot() const;
  void Configure(const httplib::Request& request, httplib::Response& response);
  void ServeInstaller(const std::string& name, httplib::Response& response);
  void ServeSignature(const std::string& name, httplib::Response& response);

  std::string privateKeyPath_;
  std::string password_;
  std::string listFolder_;
  mutable std::mutex mutex_;
  State state_;
  std::atomic<bool> closing_{false};
};

}  // namespace backend
