#pragma once
// The back end's HTTP and HTTPS listeners: cpp-httplib's servers, with each connection served by
// our own loop over a ConnectionStream, so that what one client can hold is bounded:
//  - every connection gets a thread of its own (up to kMaxConnections at once; later ones wait
//    for a thread), so slow or stalled clients hold up only themselves;
//  - the TLS handshake and each request head have a deadline and a size cap, a body and a reply a
//    minimum rate (ConnectionStream);
//  - a kept-alive connection ends after a few idle seconds or a few requests, and at once after
//    a request whose head was cut short (its deadline, its size) or whose body was left unread.
// One listener per port: the port is bound without SO_REUSEPORT, so a port in use fails to bind.
#include <httplib.h>

#include <memory>
#include <string>

#include "backend/ConnectionStream.h"

namespace backend {

inline constexpr size_t kMaxConnections = 256;

class ConnectionSet;

// Server is httplib::Server (Listener) or httplib::SSLServer (TlsListener); arguments after the
// limits go to its constructor.
template <class Server>
class BoundedListener : public Server {
 public:
  template <class... Arguments>
  explicit BoundedListener(const ConnectionLimits& limits, Arguments&&... arguments);
  ~BoundedListener() override;

  // Binds to the loopback port (0: a free one), with room for a burst of connections; the port,
  // or -1 with the reason.
  int BindLoopback(int port, std::string& error);

 private:
  bool process_and_close_socket(socket_t sock) override;
  std::unique_ptr<ConnectionSet> connections_;
};

using Listener = BoundedListener<httplib::Server>;
using TlsListener = BoundedListener<httplib::SSLServer>;

}  // namespace backend
