#pragma once
// A plain HTTP/1.1 GET over a TCP socket, with no TLS and no library: the last-resort road when
// the HTTP library cannot fetch a small text. Only "http:" URLs are served: an "https:" URL is
// refused before any connection, so nothing meant for TLS is ever sent in clear. The URL's port
// is used (80 when it has none), the host is resolved with getaddrinfo (IPv4 and IPv6), and the
// reply is read until it ends (Content-Length, the last chunk, or the peer closing), bounded by
// a byte cap and one deadline for the whole exchange.
#include <cstddef>
#include <string>

struct RawHttpReply {
  int status = 0;       // HTTP status code
  std::string headers;  // the status line and header lines, CR LF separated
  std::string body;     // the body, chunked transfer coding removed
};

// timeoutMs bounds resolving, connecting, sending and receiving together (0 or less: 20 s).
// False when the URL is not http, the host does not resolve, the exchange fails or times out,
// the reply exceeds maxBytes, or it is not a well-formed HTTP reply.
bool RawHttpGet(const std::string& url, int timeoutMs, RawHttpReply& reply,
                size_t maxBytes = 1u << 20);
