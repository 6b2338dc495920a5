#pragma once
// One client connection of a listener, plain or TLS, as the stream cpp-httplib's request parser
// reads and writes. It bounds what the client can hold:
//  - the TLS handshake and each request head must arrive by a deadline and within a size;
//  - a body must arrive, and a reply be taken, at a minimum average rate. The rate counts only
//    the time spent waiting for the client (never the server's own work) and applies after a
//    grace period, so a trickle of bytes cannot keep a connection for long.
// Past a bound, reads and writes fail and the connection ends.
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>

namespace backend {

struct ConnectionLimits {
  std::chrono::milliseconds head{10000};   // TLS handshake and request head, from their start
  size_t maxHead = 64 * 1024;              // bytes of one request head
  std::chrono::milliseconds idle{5000};    // between two requests of a kept-alive connection
  std::chrono::milliseconds grace{10000};  // waiting allowed before the rate counts
  size_t minRate = 8 * 1024;               // bytes per second of waiting, body and reply
};

class ConnectionStream final : public httplib::Stream {
 public:
  // Takes the socket (and the TLS session, when given); the first head's deadline starts now.
  ConnectionStream(int fd, SSL* ssl, const ConnectionLimits& limits);
  ~ConnectionStream() override;
  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;

  // The TLS server handshake, within the first head's deadline; true at once without TLS.
  bool Handshake();
  // Waits up to the idle time for another request; its head deadline starts when it comes.
  bool AwaitNextRequest();
  // Called once the parser has read a request's head: its body and reply go by the rate from
  // here. A chunked body is always followed by the end of the connection (the request is marked
  // "Connection: close"), since whether it was read to its end is not known here.
  void HeadRead(httplib::Request& request);
  // Whether bytes of the last request's body were left unread: the connection must end.
  bool BodyLeftUnread() const;
  // Whether the last request's head was cut short (by its deadline or its size cap, or as
  // malformed) and answered as it was: what follows it on the connection cannot be told apart
  // from it, so the connection must end.
  bool HeadCutShort() const { return inHead_; }
  // Ends the connection. After a body left unread, the client gets a moment to read the reply
  // before the socket closes (a close with unread bytes would reset the connection and could
  // lose the reply): the sending side is shut and what arrives is discarded for a bounded time.
  void Close();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Direction {
    Clock::duration waited{};
    uint64_t moved = 0;
  };
  // Waits for the socket to be ready for the events within what the phase allows; false when
  // the allowance is spent (or the connection failed).
  bool Wait(short events, Direction& direction) const;
  Clock::duration Allowance(const Direction& direction) const;
  // Reads from the socket or the TLS session into the buffer; -1 on failure or a spent allowance.
  ssize_t Fill();

  int fd_;
  SSL* ssl_;
  const ConnectionLimits limits_;
  bool inHead_ = true;
  Clock::time_point headDeadline_;
  size_t headBytes_ = 0;
  // The request's stated body length (-1: chunked or none stated) and what was read of it.
  int64_t declaredBody_ = 0;
  uint64_t bodyRead_ = 0;
  bool chunked_ = false;
  mutable Direction in_, out_;
  char buffer_[16 * 1024];
  size_t bufferStart_ = 0, bufferEnd_ = 0;
};

}  // namespace backend
