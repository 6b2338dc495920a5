/*
 * Serves canned replies from one background thread. The constructors store the script and call
 * Listen, which binds and starts Serve; Serve then takes connections one after another, reading a
 * request, recording it and sending the reply in parts. The test's thread reads the results
 * meanwhile, so the counters are atomic and requests_ is guarded by mutex_.
 */
#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// The single reply becomes a list of one, which every connection then gets. Port 0 lets the system
// choose a free port.
ScriptedHttpServer::ScriptedHttpServer(std::vector<std::string> parts,
                                       std::chrono::milliseconds pause, bool keepOpen)
    : replies_{std::move(parts)}, pause_(pause), keepOpen_(keepOpen) {
  Listen(0);
}

ScriptedHttpServer::ScriptedHttpServer(int port, std::vector<std::string> parts)
    : replies_{std::move(parts)} {
  Listen(port);
}

ScriptedHttpServer::ScriptedHttpServer(std::vector<std::vector<std::string>> replies,
                                       std::chrono::milliseconds pause)
    : replies_(std::move(replies)), pause_(pause) {
  // Serve takes size() - 1 as its last index, so the list may not be empty. The added empty reply
  // closes the connection without sending anything.
  if (replies_.empty()) replies_.emplace_back();
  Listen(0);
}

ScriptedHttpServer::~ScriptedHttpServer() {
  // The order counts: the thread still polls fd_ until it has been joined, so the socket is closed
  // last.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void ScriptedHttpServer::Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // getsockname puts the port actually bound into addr, which is how port_ becomes known when 0
  // was asked for. On failure fd_ stays -1 and no thread starts.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Started last, since Serve uses fd_ from its first step.
  thread_ = std::thread([this] { Serve(); });
}

std::string ScriptedHttpServer::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> ScriptedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::Serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // Wakes every 50 ms without a client, so that stop_ is noticed soon.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // With two replies, connections 0 and 1 get their own and every later one gets index 1 again.
    const std::vector<std::string>& parts =
        replies_[std::min<size_t>(static_cast<size_t>(connections_), replies_.size() - 1)];
    ++connections_;
    // Read the head, then as much body as its Content-Length announces.
    std::string request;
    size_t need = std::string::npos;
    char buffer[4096];
    for (;;) {
      pollfd c{client, POLLIN, 0};
      // A client silent for two seconds ends the reading; what has arrived so far is still
      // recorded and answered.
      if (poll(&c, 1, 2000) <= 0) break;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      const size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos && need == std::string::npos) {
        // need is the full request size, head, blank line and body: a head ending at 40 with
        // Content-Length 10 gives 54. The 15 below skips the header name and its colon.
        need = headEnd + 4;
        std::string lower = request.substr(0, headEnd);
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) need += std::strtoul(lower.c_str() + cl + 15, nullptr, 10);
      }
      if (need != std::string::npos && request.size() >= need) break;
    }
    {
      // Recorded before the reply is sent, so a client that has its answer will find its request
      // in requests().
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    for (size_t i = 0; i < parts.size() && !stop_; ++i) {
      if (i) std::this_thread::sleep_for(pause_);
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
      // the test program.
      const ssize_t sent = send(client, parts[i].data(), parts[i].size(), MSG_NOSIGNAL);
      if (sent > 0) bytesSent_ += static_cast<uint64_t>(sent);
      if (sent < static_cast<ssize_t>(parts[i].size())) break;  // the client has gone
    }
    while (keepOpen_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(client);
  }
}

}  // namespace testsupport
