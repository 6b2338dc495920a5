#include "app/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kTimeoutMs = 2000;

bool PrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

bool PeerIsUs(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

// Sends one request line; true when the running program answered "ok".
bool Ask(const char* request) {
  sockaddr_un addr;
  if (!FillAddress(InstanceSocketPath(), addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && PeerIsUs(fd)) {
    std::string line = std::string(request) + "\n";
    if (write(fd, line.data(), line.size()) == ssize_t(line.size())) {
      pollfd p{fd, POLLIN, 0};
      char reply[8] = {};
      if (poll(&p, 1, kTimeoutMs) == 1 && read(fd, reply, sizeof reply - 1) >= 2)
        ok = strncmp(reply, "ok", 2) == 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

std::string InstanceSocketPath() {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/QelATConvert";
  if (!PrivateFolder(folder)) return {};
  return folder + "/instance.sock";
}

bool IsMainWindowRunning() { return Ask("ping"); }
bool ActivateRunningInstance() { return Ask("show"); }

CInstanceServer::CInstanceServer(std::function<void()> onShow) : m_onShow(std::move(onShow)) {}
CInstanceServer::~CInstanceServer() { Stop(); }

bool CInstanceServer::Start() {
  m_path = InstanceSocketPath();
  sockaddr_un addr;
  if (!FillAddress(m_path, addr)) return false;
  m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) return false;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A socket left by a program that ended without cleaning up: nobody answers on it.
    if (errno != EADDRINUSE || IsMainWindowRunning() || unlink(m_path.c_str()) != 0 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(m_fd);
      m_fd = -1;
      return false;
    }
  }
  chmod(m_path.c_str(), 0600);
  if (listen(m_fd, 8) != 0) {
    Stop();
    return false;
  }
  m_source = g_unix_fd_add(m_fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&OnReadable), this);
  return true;
}

void CInstanceServer::Stop() {
  if (m_source) g_source_remove(m_source);
  m_source = 0;
  if (m_fd >= 0) {
    close(m_fd);
    unlink(m_path.c_str());
  }
  m_fd = -1;
}

int CInstanceServer::OnReadable(int fd, unsigned, void* data) {
  auto* self = static_cast<CInstanceServer*>(data);
  int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  if (PeerIsUs(client)) {
    pollfd p{client, POLLIN, 0};
    char line[16] = {};
    if (poll(&p, 1, kTimeoutMs) == 1 && read(client, line, sizeof line - 1) > 0) {
      bool show = strncmp(line, "show", 4) == 0;
      if (show || strncmp(line, "ping", 4) == 0) {
        ssize_t ignored = write(client, "ok\n", 3);
        (void)ignored;
        if (show && self->m_onShow) self->m_onShow();
      }
    }
  }
  close(client);
  return G_SOURCE_CONTINUE;
}
