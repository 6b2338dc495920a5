/*
 * Builds the ini text in memory from the base URL and the secrets, then hands it to the atomic
 * writer. The writer fills a temporary file and renames it over the target, so a reader finds
 * either the old content or the new, not a part of it.
 */
#include "backend/ServiceIni.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/CustomerServicePage.h"

namespace backend {

bool WritePrivateFileAtomic(const std::string& path, const std::string& content,
                            std::string& error) {
  // The temporary file sits beside the target because rename can't cross file systems; mkostemp
  // overwrites the X's in place with the real name.
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) {
    error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // retried without advancing.
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  // The calls stand left of "&& ok" so that both run after a failed write too and the descriptor
  // is closed. Syncing before the rename puts the data on disk before the name points to it.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool WriteServiceIni(const std::string& path, const std::string& baseUrl, const Secrets& secrets,
                     std::string& error) {
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  char resolved[PATH_MAX];
  const std::string ca = secrets.Path("ca.pem");
  // Falls back to the joined path when realpath can't resolve the file, for example when it
  // doesn't exist.
  const std::string caPath = realpath(ca.c_str(), resolved) ? std::string(resolved) : ca;

  std::string ini = "; Service addresses of the local back end; holds credentials, keep private.\n";
  ini += "[Hosts]\n";
  for (const char* key : {"SpeechHost", "AccountServer", "DebugLogHost", "StatsHost", "UpdateHost",
                          "ToolboxHost", "SignInPages", "HelpPage", "ProductSite", "TokenService",
                          "FeedbackPage", "SpeechApiHost", "VendorSpeechHost", "StorageHost"})
    ini += std::string(key) + "=" + base + "\n";
  ini += "TokenRealm=127.0.0.1\n";  // the realm header of the token exchange
  ini += "\n[Pages]\nCustomerService=" + CustomerServiceAddress(base) + "\n";
  ini += "\n[Credentials]\n";
  for (const char* key :
       {"BasicUser", "BasicPassword", "AccountPassword", "StatsKey", "ResourcePassword",
        "StoreAppId", "StoreMchId", "StorePrivateKey", "InstallerPublicKey"})
    ini += std::string(key) + "=" + secrets.Credential(key) + "\n";
  ini += "\n[Network]\nCaBundle=" + caPath + "\n";
  return WritePrivateFileAtomic(path, ini, error);
}

}  // namespace backend
