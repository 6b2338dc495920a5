/*
 * Settles which process owns the user's main window with a file lock, and lets the others reach
 * the owner over a Unix socket. ClaimMainInstance tries the lock and, while another process holds
 * it, sends "show" until that one answers or the time is up. On the owner's side CInstanceServer
 * accepts clients from GLib watches, collects a short request, answers "ok" and runs the callback
 * for "show". m_clients owns the connections, and Finish releases each of them after a reply, a
 * timeout or Stop.
 */
#include "app/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kTimeoutMs = 2000;
// Clients served at once; more are turned away until one is done.
constexpr size_t kMaxClients = 16;
// A request that reaches this many bytes without a newline is taken as complete, which bounds what
// a client can make the server store.
constexpr size_t kMaxRequest = 15;

// HeldElsewhere is worth another try, since the holder may end; Unavailable means that the lock
// cannot decide at all.
enum class LockResult { Taken, HeldElsewhere, Unavailable };

// The lock's descriptor stays open (and the lock held) until the process ends.
LockResult TakeInstanceLock() {
  // Static, so a later call in this process gives Taken at once. Opening the file again would
  // create a second flock owner that conflicts with the first.
  static int held = -1;
  if (held >= 0) return LockResult::Taken;
  const std::string socketPath = InstanceSocketPath();
  if (socketPath.empty()) return LockResult::Unavailable;
  const std::string path = socketPath.substr(0, socketPath.rfind('/')) + "/instance.lock";
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
  // the lock beyond this process's life.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockResult::Unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? LockResult::HeldElsewhere : LockResult::Unavailable;
  }
  held = fd;
  return LockResult::Taken;
}

// An existing folder passes only when it is a real directory (lstat does not follow a link),
// belongs to this user and gives group and others no rights: 0700 passes, 0755 leaves 055 under
// the mask and fails.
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
  // The path must be shorter than sun_path, so that the zeroed structure still supplies the
  // terminating null.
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
      // The wait for a reply ends after kTimeoutMs. Two bytes are the least that can hold "ok",
      // and the unread last byte keeps the buffer terminated.
      if (poll(&p, 1, kTimeoutMs) == 1 && read(fd, reply, sizeof reply - 1) >= 2)
        ok = strncmp(reply, "ok", 2) == 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

std::string InstanceSocketPath() {
  // The variable as it is now (GLib keeps the first value it saw for the process's life).
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string folder =
      std::string(runtime && *runtime ? runtime : g_get_user_runtime_dir()) + "/QelATConvert";
  // The empty path is the failure signal: TakeInstanceLock turns it into Unavailable and
  // FillAddress refuses it.
  if (!PrivateFolder(folder)) return {};
  return folder + "/instance.sock";
}

bool IsMainWindowRunning() { return Ask("ping"); }
bool ActivateRunningInstance() { return Ask("show"); }

bool ClaimMainInstance(int waitMs) {
  // The deadline is checked only after a request, so even a waitMs of 0 asks the holder once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    switch (TakeInstanceLock()) {
      case LockResult::Taken:
        return true;
      case LockResult::Unavailable:
        // Without a lock, an answer on the socket is the only sign of an owner; when none comes,
        // this start opens the window.
        return !ActivateRunningInstance();
      case LockResult::HeldElsewhere:
        break;
    }
    // The holder may not listen yet; if it ends meanwhile, the lock is ours on the next turn.
    if (ActivateRunningInstance() || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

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
  // Done before listen, because connections are refused until then and so none arrives under the
  // earlier mode.
  chmod(m_path.c_str(), 0600);
  if (listen(m_fd, 8) != 0) {
    Stop();
    return false;
  }
  m_source = g_unix_fd_add(m_fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&OnReadable), this);
  return true;
}

// Finish erases the entry it is given, which ends the loop. Ids and descriptor are reset, so the
// destructor can call this again after an explicit Stop. The socket file is removed only while
// m_fd is open, so a server whose Start failed leaves another process's socket alone.
void CInstanceServer::Stop() {
  while (!m_clients.empty()) Finish(m_clients.back().get());
  if (m_source) g_source_remove(m_source);
  m_source = 0;
  if (m_fd >= 0) {
    close(m_fd);
    unlink(m_path.c_str());
  }
  m_fd = -1;
}

struct CInstanceServer::Client {
  CInstanceServer* server = nullptr;
  int fd = -1;
  unsigned watch = 0;
  unsigned timer = 0;
  std::string request;
};

int CInstanceServer::OnReadable(int fd, unsigned, void* data) {
  auto* self = static_cast<CInstanceServer*>(data);
  int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return G_SOURCE_CONTINUE;
  if (!PeerIsUs(client) || self->m_clients.size() >= kMaxClients) {
    close(client);
    return G_SOURCE_CONTINUE;
  }
  auto entry = std::make_unique<Client>();
  entry->server = self;
  entry->fd = client;
  entry->watch = g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               reinterpret_cast<GUnixFDSourceFunc>(&OnClientReadable), entry.get());
  entry->timer = g_timeout_add(kTimeoutMs, &OnClientTimeout, entry.get());
  // The watch and the timer hold the raw pointer; moving the unique_ptr leaves the Client at the
  // same address.
  self->m_clients.push_back(std::move(entry));
  return G_SOURCE_CONTINUE;
}

int CInstanceServer::OnClientReadable(int fd, unsigned, void* data) {
  auto* client = static_cast<Client*>(data);
  char chunk[kMaxRequest];
  // At least 1 here, since a full request was finished by an earlier call. A read with no room
  // would return 0 and look like the end of the stream.
  const size_t room = kMaxRequest - client->request.size();
  const ssize_t n = read(fd, chunk, room);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) client->request.append(chunk, size_t(n));
  // End of stream or a read error also completes the request, so "ping" without a newline is
  // handled once the client shuts down its sending side.
  const bool complete = n <= 0 || client->request.find('\n') != std::string::npos ||
                        client->request.size() >= kMaxRequest;
  if (!complete) return G_SOURCE_CONTINUE;
  // self and show are taken out first because Finish frees the client, and line refers into it.
  // The reply goes out before the callback, so the asking process does not wait for the window.
  CInstanceServer* self = client->server;
  const std::string& line = client->request;
  const bool show = line.compare(0, 4, "show") == 0;
  if (show || line.compare(0, 4, "ping") == 0) {
    ssize_t ignored = write(fd, "ok\n", 3);
    (void)ignored;
  }
  client->watch = 0;  // ended by returning G_SOURCE_REMOVE
  self->Finish(client);
  if (show && self->m_onShow) self->m_onShow();
  return G_SOURCE_REMOVE;
}

int CInstanceServer::OnClientTimeout(void* data) {
  auto* client = static_cast<Client*>(data);
  client->timer = 0;  // ended by returning G_SOURCE_REMOVE
  client->server->Finish(client);
  return G_SOURCE_REMOVE;
}

// The pointer is dangling after this call. A source handler must zero its own id first, or its
// source would be removed here and again by its return value.
void CInstanceServer::Finish(Client* client) {
  if (client->watch) g_source_remove(client->watch);
  if (client->timer) g_source_remove(client->timer);
  close(client->fd);
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [client](const auto& c) { return c.get() == client; });
  if (it != m_clients.end()) m_clients.erase(it);
}
