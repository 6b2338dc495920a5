#pragma once
// One main window per user: the program that opens it holds the instance lock
// ($XDG_RUNTIME_DIR/QelATConvert/instance.lock, a private folder) for its whole life and listens
// on a Unix socket beside it (instance.sock); a later start asks it to come to the front. Both
// sides check that the peer runs as the same user.
#include <functional>
#include <memory>
#include <string>
#include <vector>

std::string InstanceSocketPath();

// Decides whether this start opens the main window. Takes the instance lock (atomically, so of
// two starts at the same moment only one wins) and keeps it until the process ends. When
// another process holds it, asks that one to show itself, waiting up to waitMs for it to
// answer (it may still be starting), and gives false. Without a runtime folder to lock in,
// falls back to asking whoever listens.
bool ClaimMainInstance(int waitMs = 10000);

// A later start: true when a running main window answered (and, with bringToFront, was asked
// to show itself).
bool IsMainWindowRunning();
bool ActivateRunningInstance();

// The running program's side, served on the UI thread's main loop. A client's request is read
// as it arrives, so a client that connects and says nothing never holds up the window.
class CInstanceServer {
 public:
  explicit CInstanceServer(std::function<void()> onShow);
  ~CInstanceServer();
  bool Start();
  void Stop();

 private:
  struct Client;
  static int OnReadable(int fd, unsigned condition, void* self);
  static int OnClientReadable(int fd, unsigned condition, void* client);
  static int OnClientTimeout(void* client);
  void Finish(Client* client);

  std::function<void()> m_onShow;
  int m_fd = -1;
  unsigned m_source = 0;
  std::string m_path;
  std::vector<std::unique_ptr<Client>> m_clients;
};
