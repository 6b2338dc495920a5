/*
 * Fetches one http URL over a non-blocking TCP socket and splits the reply into status, headers
 * and body. RawHttpGet resolves the host, tries ConnectTo on the addresses until one works, sends
 * the request with SendAll, then alternates recv with ParseReply until the reply is Done or Bad.
 * ParseReply starts again from the first byte each time, so no parser state lives between reads.
 * Socket waits go through WaitFor and share one deadline, fixed before the host is resolved.
 */
#include "platform/raw_http.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/inet.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for the events or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    // The time left is worked out again on each pass, so signals cannot stretch the wait. A
    // positive result may also mean an error or hang-up, which the caller learns from its next
    // socket call.
    const int rc = poll(&p, 1, left);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

int ConnectTo(const addrinfo* ai, Clock::time_point deadline) {
  const int fd =
      socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
    int error = 0;
    socklen_t len = sizeof error;
    // A socket also turns writable when the connection was refused, so SO_ERROR decides. The
    // caller owns the returned descriptor.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) return fd;
  }
  close(fd);
  return -1;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of a header line (first match, case-insensitive name), trimmed; false when absent.
bool HeaderValue(const std::string& headers, const std::string& name, std::string& value) {
  const std::string lower = Lower(headers);
  // The leading CR LF ties the match to the start of a line, so "Length" is not found inside
  // "Content-Length". Lowering works byte by byte, so offsets in the lowered copy hold for the
  // original.
  const std::string key = "\r\n" + Lower(name) + ":";
  const size_t at = lower.find(key);
  if (at == std::string::npos) return false;
  size_t start = at + key.size();
  size_t end = headers.find("\r\n", start);
  if (end == std::string::npos) end = headers.size();
  while (start < end && (headers[start] == ' ' || headers[start] == '\t')) ++start;
  while (end > start && (headers[end - 1] == ' ' || headers[end - 1] == '\t')) --end;
  value = headers.substr(start, end - start);
  return true;
}

enum class Parse { Incomplete, Done, Bad };

// Removes the chunked transfer coding; Incomplete until the last chunk has arrived.
Parse Dechunk(const std::string& data, std::string& body) {
  body.clear();
  size_t pos = 0;
  for (;;) {
    // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3 and needs
    // 3 + 5 + 2 = 10 bytes to be present; the next pass starts at 10, reads size 0 and is Done.
    const size_t lineEnd = data.find("\r\n", pos);
    if (lineEnd == std::string::npos) return Parse::Incomplete;
    // A chunk extension is cut off at the semicolon: "1a;x=1" gives "1a", which is 26.
    const std::string sizeText = data.substr(pos, data.find_first_of(";\r", pos) - pos);
    if (sizeText.empty() || sizeText.size() > 8) return Parse::Bad;
    char* end = nullptr;
    const unsigned long size = std::strtoul(sizeText.c_str(), &end, 16);
    if (*end != '\0') return Parse::Bad;
    pos = lineEnd + 2;
    if (size == 0) return Parse::Done;  // trailers, if any, are not needed
    if (data.size() < pos + size + 2) return Parse::Incomplete;
    body.append(data, pos, size);
    if (data.compare(pos + size, 2, "\r\n") != 0) return Parse::Bad;
    pos += size + 2;
  }
}

// Splits what has arrived into status, headers and body once the reply is complete.
Parse ParseReply(const std::string& data, bool peerClosed, RawHttpReply& reply) {
  const size_t headerEnd = data.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return peerClosed ? Parse::Bad : Parse::Incomplete;
  const std::string headers = data.substr(0, headerEnd);
  if (headers.compare(0, 5, "HTTP/") != 0) return Parse::Bad;
  const size_t space = headers.find(' ');
  if (space == std::string::npos) return Parse::Bad;
  // In "HTTP/1.1 200 OK" the space is at 8, so atoi starts at 9 and stops after 200.
  const int status = std::atoi(headers.c_str() + space + 1);
  if (status < 100 || status > 999) return Parse::Bad;
  const std::string rest = data.substr(headerEnd + 4);
  std::string value;
  std::string body;
  // Chunked coding takes precedence: Content-Length is looked at only without it.
  if (HeaderValue(headers, "Transfer-Encoding", value) &&
      Lower(value).find("chunked") != std::string::npos) {
    const Parse p = Dechunk(rest, body);
    // Once the peer has closed, no more chunks can come, so Incomplete becomes Bad and the read
    // loop ends.
    if (p != Parse::Done) return p == Parse::Incomplete && peerClosed ? Parse::Bad : p;
  } else if (HeaderValue(headers, "Content-Length", value)) {
    char* end = nullptr;
    const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0') return Parse::Bad;
    if (rest.size() < length) return peerClosed ? Parse::Bad : Parse::Incomplete;
    body = rest.substr(0, static_cast<size_t>(length));
  } else {
    if (!peerClosed) return Parse::Incomplete;  // the body ends when the peer closes
    body = rest;
  }
  reply.status = status;
  reply.headers = headers;
  reply.body = std::move(body);
  return Parse::Done;
}

}  // namespace

bool RawHttpGet(const std::string& url, int timeoutMs, RawHttpReply& reply, size_t maxBytes) {
  URL_COMPONENTSW parts;
  if (!InternetCrackUrlW(text::FromUtf8(url), parts) || parts.nScheme != InternetScheme::Http)
    return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 20000);
  const std::string host = text::ToUtf8(parts.hostName);
  const std::string path = text::ToUtf8(parts.urlPath);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(parts.nPort).c_str(), &hints, &found) != 0 || !found)
    return false;
  int fd = -1;
  // Addresses are tried in the resolver's order and share the deadline, so a slow one leaves less
  // time for the next.
  for (const addrinfo* ai = found; ai && fd < 0 && RemainingMs(deadline) > 0; ai = ai->ai_next) {
    fd = ConnectTo(ai, deadline);
  }
  freeaddrinfo(found);
  if (fd < 0) return false;

  // An IPv6 literal needs brackets to keep its colons apart from the port: "::1" on port 8080
  // gives "[::1]:8080".
  std::string hostHeader = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (parts.nPort != INTERNET_DEFAULT_HTTP_PORT) hostHeader += ":" + std::to_string(parts.nPort);
  // There is no decompression here, hence identity; Connection: close lets a body without a length
  // end when the peer closes.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                              "\r\nConnection: close\r\nAccept-Encoding: identity\r\n\r\n";
  bool ok = SendAll(fd, request, deadline);
  std::string data;
  Parse state = Parse::Incomplete;
  char buffer[4096];
  while (ok && state == Parse::Incomplete) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
      // The cap counts everything received, including headers and chunk framing; exactly maxBytes
      // still passes.
      if (data.size() > maxBytes)
        ok = false;
      else
        state = ParseReply(data, false, reply);
    } else if (n == 0) {
      state = ParseReply(data, true, reply);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      ok = WaitFor(fd, POLLIN, deadline);
    } else {
      ok = false;
    }
  }
  close(fd);
  return ok && state == Parse::Done;
}
