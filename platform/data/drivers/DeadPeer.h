#pragma once
// Dead-peer detection for database sockets. A read timeout would also cut short a legitimate
// query that takes long to answer, so reads after login are bounded by TCP keepalive instead:
// a server that is alive answers the probes however long its query runs, while a vanished
// host or a cut network is noticed after kKeepAliveIdleSeconds of silence plus
// kKeepAliveProbes unanswered probes kKeepAliveIntervalSeconds apart (60 s), and the read
// then fails with the client library's own error.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace bramble::drivers {

inline constexpr int kKeepAliveIdleSeconds = 30;
inline constexpr int kKeepAliveIntervalSeconds = 10;
inline constexpr int kKeepAliveProbes = 3;

// Turns keepalive on with the timing above; a socket that is not TCP (a Unix socket, -1) is
// left as it is.
inline void EnableDeadPeerDetection(int socket) {
  if (socket < 0) return;
  const int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return;
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

}  // namespace bramble::drivers
