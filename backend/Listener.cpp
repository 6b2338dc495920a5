#include "backend/Listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace backend {

// Requests served on one kept-alive connection before it ends.
constexpr int kRequestsPerConnection = 5;

// The live connections of a listener: stopping the listener wakes every one of them.
class ConnectionSet {
 public:
  explicit ConnectionSet(const ConnectionLimits& limits) : limits_(limits) {}
  const ConnectionLimits& limits() const { return limits_; }

  bool Add(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    fds_.insert(fd);
    return true;
  }
  void Remove(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.erase(fd);
  }
  bool stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }

 private:
  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::set<int> fds_;
  bool stopping_ = false;
};

namespace {

// The listener's task queue: a thread for each connection, started as they are needed up to
// kMaxConnections and kept for later connections; past that, connections wait for a thread.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(ConnectionSet& connections) : connections_(connections) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    if (tasks_.size() > idle_ && threads_.size() < kMaxConnections)
      threads_.emplace_back(&ConnectionThreads::Work, this);
    else
      ready_.notify_one();
  }

  void shutdown() override {
    connections_.Stop();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& thread : threads) thread.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;  // stopping, and nothing is left to close
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  ConnectionSet& connections_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// One listening socket per port: SO_REUSEADDR only (a restart may bind while old connections
// linger), never SO_REUSEPORT, which would let a second server share the port unnoticed.
void ExclusivePort(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

using Process = std::function<bool(httplib::Stream&, bool last, bool& closed,
                                   const std::function<void(httplib::Request&)>& headRead)>;

// The connection's requests, one after another, until one of the bounds ends it.
bool Serve(ConnectionSet& connections, int fd, SSL* ssl, const Process& process) {
  ConnectionStream stream(fd, ssl, connections.limits());
  if (!connections.Add(fd)) return false;
  bool ok = stream.Handshake();
  for (int count = kRequestsPerConnection; ok && count > 0; --count) {
    if (count < kRequestsPerConnection && !stream.AwaitNextRequest()) break;
    if (connections.stopping()) break;
    bool closed = false;
    ok = process(stream, count == 1, closed,
                 [&stream](httplib::Request& request) { stream.HeadRead(request); });
    if (closed || stream.HeadCutShort() || stream.BodyLeftUnread()) break;
  }
  connections.Remove(fd);
  stream.Close();
  return ok;
}

}  // namespace

template <class Server>
template <class... Arguments>
BoundedListener<Server>::BoundedListener(const ConnectionLimits& limits, Arguments&&... arguments)
    : Server(std::forward<Arguments>(arguments)...),
      connections_(std::make_unique<ConnectionSet>(limits)) {
  this->new_task_queue = [this] { return new ConnectionThreads(*connections_); };
  this->set_socket_options(ExclusivePort);
  this->set_keep_alive_max_count(kRequestsPerConnection);
}

template <class Server>
BoundedListener<Server>::~BoundedListener() = default;

template <class Server>
bool BoundedListener<Server>::process_and_close_socket(socket_t sock) {
  SSL* ssl = nullptr;
  if constexpr (std::is_base_of_v<httplib::SSLServer, Server>) {
    ssl = this->ssl_context() ? SSL_new(this->ssl_context()) : nullptr;
    if (!ssl) {
      close(sock);
      return false;
    }
  }
  return Serve(*connections_, sock, ssl,
               [this](httplib::Stream& stream, bool last, bool& closed,
                      const std::function<void(httplib::Request&)>& headRead) {
                 return this->process_request(stream, last, closed, headRead);
               });
}

template <class Server>
int BoundedListener<Server>::BindLoopback(int port, std::string& error) {
  errno = 0;
  const int bound = port == 0 ? this->bind_to_any_port("127.0.0.1")
                              : (this->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0) {
    // cpp-httplib listens with a backlog of 5: a burst of clients would see connections
    // dropped and retried a second later.
    listen(this->svr_sock_, SOMAXCONN);
    return bound;
  }
  error = "cannot listen on 127.0.0.1 port " + std::to_string(port) +
          (errno == EADDRINUSE ? ": the port is in use (is another back end running?)"
           : errno             ? std::string(": ") + strerror(errno)
                               : std::string());
  return -1;
}

template class BoundedListener<httplib::Server>;
template class BoundedListener<httplib::SSLServer>;
template BoundedListener<httplib::Server>::BoundedListener(const ConnectionLimits&);
template BoundedListener<httplib::SSLServer>::BoundedListener(const ConnectionLimits&,
                                                              const char*&&, const char*&&);

}  // namespace backend
