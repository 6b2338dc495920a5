/*
 * Serves one socket in alternating phases: a head, bounded by a fixed deadline and a byte count,
 * then a body and reply, bounded by waiting time earned through bytes moved. The socket is
 * non-blocking, so reads and writes that cannot proceed go through Wait, which charges the time to
 * a direction. The order is Handshake, then for each request the head, HeadRead, body and reply,
 * with AwaitNextRequest before the next one; Close ends it and frees socket and session.
 */
#include "backend/ConnectionStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace backend {
namespace {

// How long a closing connection discards what comes of a body it left unread.
constexpr std::chrono::milliseconds kLingerTime{2000};

void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

// Asks the kernel only; bytes already moved into buffer_ are not counted.
bool HasUnreadBytes(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, SSL* ssl, const ConnectionLimits& limits)
    : fd_(fd), ssl_(ssl), limits_(limits), headDeadline_(Clock::now() + limits.head) {
  // Without this, recv, send and the TLS calls could block past the allowance, which is enforced
  // only in Wait.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  if (ssl_) SSL_set_fd(ssl_, fd_);
}

ConnectionStream::~ConnectionStream() { Close(); }

// In a head, what is left is plain time to the deadline, whatever has moved. Afterwards, with the
// default limits, 81920 bytes moved at 8192 per second earn 10 s on top of the 10 s grace, so 20 s
// of waiting are allowed in total, less what was already waited.
ConnectionStream::Clock::duration ConnectionStream::Allowance(const Direction& direction) const {
  if (inHead_) return headDeadline_ - Clock::now();
  const auto earned = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(direction.moved) / double(limits_.minRate)));
  return limits_.grace + earned - direction.waited;
}

bool ConnectionStream::Wait(short events, Direction& direction) const {
  const auto allowed = Allowance(direction);
  if (allowed <= Clock::duration::zero()) return false;
  // Rounded up, because a remainder under a millisecond would become a zero timeout and make
  // callers spin.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(allowed).count();
  pollfd p{fd_, events, 0};
  const auto start = Clock::now();
  const int ready = poll(&p, 1, int(std::min<int64_t>(ms, INT_MAX)));
  direction.waited += Clock::now() - start;
  if (ready < 0) return errno == EINTR;  // the caller tries again within what is left
  // A hang-up or socket error counts as ready, so the following read or write reports it.
  return ready > 0 && !(p.revents & POLLNVAL);
}

bool ConnectionStream::Handshake() {
  if (!ssl_) return true;
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, where an entry left by an earlier call
    // would be mistaken for a failure of this one.
    ERR_clear_error();
    const int result = SSL_accept(ssl_);
    if (result == 1) return true;
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) {
      if (!Wait(POLLIN, in_)) return false;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      if (!Wait(POLLOUT, out_)) return false;
    } else {
      return false;
    }
  }
}

bool ConnectionStream::AwaitNextRequest() {
  // A client may send its next request early; those bytes already sit in buffer_ or in the TLS
  // session, where poll on the socket would not see them.
  const bool ready = bufferStart_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0);
  if (!ready) {
    pollfd p{fd_, POLLIN, 0};
    int result;
    do {
      result = poll(&p, 1, int(limits_.idle.count()));
    } while (result < 0 && errno == EINTR);
    if (result <= 0 || (p.revents & POLLNVAL)) return false;
  }
  inHead_ = true;
  headDeadline_ = Clock::now() + limits_.head;
  headBytes_ = 0;
  in_ = out_ = {};
  return true;
}

void ConnectionStream::HeadRead(httplib::Request& request) {
  inHead_ = false;
  // Body and reply start with the full grace period, whatever waiting the head took.
  in_ = out_ = {};
  bodyRead_ = 0;
  chunked_ = strcasestr(request.get_header_value("Transfer-Encoding").c_str(), "chunked");
  const std::string length = request.get_header_value("Content-Length");
  declaredBody_ = length.empty() ? 0 : strtoll(length.c_str(), nullptr, 10);
  if (chunked_) {
    request.headers.erase("Connection");
    request.headers.emplace("Connection", "close");
  }
}

bool ConnectionStream::BodyLeftUnread() const {
  return chunked_ || (declaredBody_ > 0 && bodyRead_ < uint64_t(declaredBody_));
}

ssize_t ConnectionStream::Fill() {
  bufferStart_ = bufferEnd_ = 0;
  for (;;) {
    ssize_t got;
    if (ssl_) {
      ERR_clear_error();
      const int result = SSL_read(ssl_, buffer_, int(sizeof buffer_));
      if (result <= 0) {
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
          // TLS may need to write in order to read. The wait is charged to the reading side either
          // way, as that is the operation being held up.
          if (!Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, in_)) return -1;
          continue;
        }
        // Zero means the peer closed the TLS session properly; a connection that merely broke off
        // is a failure.
        return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
      }
      got = result;
    } else {
      got = recv(fd_, buffer_, sizeof buffer_, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!Wait(POLLIN, in_)) return -1;
        continue;
      }
      if (got <= 0) return got;
    }
    in_.moved += uint64_t(got);
    bufferEnd_ = size_t(got);
    return got;
  }
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (fd_ < 0) return -1;
  if (bufferStart_ == bufferEnd_) {
    const ssize_t got = Fill();
    if (got <= 0) return got;
  }
  const size_t n = std::min(size, bufferEnd_ - bufferStart_);
  // Bytes are counted as the parser takes them, not as they arrive. One Fill can bring the end of
  // a head together with the start of its body, and each part is then counted in its own phase.
  if (inHead_) {
    headBytes_ += n;
    if (headBytes_ > limits_.maxHead) return -1;
  } else {
    bodyRead_ += n;
  }
  memcpy(ptr, buffer_ + bufferStart_, n);
  bufferStart_ += n;
  return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    if (ssl_) {
      ERR_clear_error();
      // Without partial writes, a write that must wait is repeated with the same arguments.
      const int result = SSL_write(ssl_, ptr, int(std::min<size_t>(size, INT_MAX)));
      if (result > 0) {
        out_.moved += uint64_t(result);
        return result;
      }
      const int error = SSL_get_error(ssl_, result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
      if (!Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, out_)) return -1;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
      // SIGPIPE, which by default ends the process.
      const ssize_t sent = send(fd_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0) {
        out_.moved += uint64_t(sent);
        return sent;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!Wait(POLLOUT, out_)) return -1;
    }
  }
}

bool ConnectionStream::is_readable() const {
  if (bufferStart_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
  return Wait(POLLIN, in_);
}

bool ConnectionStream::is_writable() const { return Wait(POLLOUT, out_); }

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    AddressText(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    AddressText(address, ip, port);
}

void ConnectionStream::Close() {
  if (fd_ < 0) return;
  // While a head is being read, the body fields still describe the previous request, so they are
  // consulted only after HeadRead. The kernel check also catches bytes that belong to no known
  // body.
  const bool linger = (!inHead_ && BodyLeftUnread()) || HasUnreadBytes(fd_);
  // OpenSSL does not allow a shutdown during an unfinished handshake.
  if (ssl_ && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);  // one try: it need not wait
  if (linger && shutdown(fd_, SHUT_WR) == 0) {
    const auto end = Clock::now() + kLingerTime;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
      if (poll(&p, 1, int(left)) <= 0) break;
      // Read straight from the socket even under TLS, since the bytes are thrown away undecrypted.
      // This overwrites buffer_, which is not used again because the stream is closing.
      const ssize_t got = recv(fd_, buffer_, sizeof buffer_, 0);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  close(fd_);
  // Marks the stream closed: later reads and writes fail at once, and a second Close, such as the
  // destructor's, does nothing.
  fd_ = -1;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
}

}  // namespace backend
