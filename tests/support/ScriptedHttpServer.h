#pragma once
// A loopback TCP server that answers every connection with scripted bytes, sent in parts with
// a pause between them (so a reply can arrive in several packets), and records each request it
// read. Runs on its own thread until destroyed.
//
//   testsupport::ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n{\"a",
//   "}\"}"});
//   ... fetch server.Url("/path") ...
//   EXPECT_EQ(server.connections(), 1);
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedHttpServer {
 public:
  // parts: the reply, sent in order with `pause` between them; the connection is closed after
  // the last part unless keepOpen (then only when the server stops).
  explicit ScriptedHttpServer(std::vector<std::string> parts,
                              std::chrono::milliseconds pause = std::chrono::milliseconds(150),
                              bool keepOpen = false);
  // Listens on the given loopback port instead of an ephemeral one; check listening().
  ScriptedHttpServer(int port, std::vector<std::string> parts);
  // A reply of its own for each connection in turn: the n-th connection gets replies[n], every
  // one after the last gets the last.
  ScriptedHttpServer(std::vector<std::vector<std::string>> replies,
                     std::chrono::milliseconds pause);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  bool listening() const { return fd_ >= 0; }
  int port() const { return port_; }
  std::string Url(const std::string& pathAndQuery = "/") const;  // "http://127.0.0.1:PORT/..."
  int connections() const { return connections_; }
  std::vector<std::string> requests() const;  // each request's head and body as read
  // The reply bytes the client's side took (sent before it closed), over every connection.
  uint64_t bytesSent() const { return bytesSent_; }

 private:
  void Listen(int port);
  void Serve();

  std::vector<std::vector<std::string>> replies_;
  std::chrono::milliseconds pause_{150};
  bool keepOpen_ = false;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> bytesSent_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
