#pragma once
// One main window per user: the running program listens on a Unix socket in the user's
// runtime folder ($XDG_RUNTIME_DIR/QelATConvert/instance.sock, a private folder); a later start
// asks it to come to the front. Both sides check that the peer runs as the same user.
#include <functional>
#include <string>

std::string InstanceSocketPath();

// A later start: true when a running main window answered (and, with bringToFront, was asked
// to show itself).
bool IsMainWindowRunning();
bool ActivateRunningInstance();

// The running program's side, served on the UI thread's main loop.
class CInstanceServer {
 public:
  explicit CInstanceServer(std::function<void()> onShow);
  ~CInstanceServer();
  bool Start();
  void Stop();

 private:
  static int OnReadable(int fd, unsigned condition, void* self);
  std::function<void()> m_onShow;
  int m_fd = -1;
  unsigned m_source = 0;
  std::string m_path;
};
