/*
 * Switches on keepalive probes for a TCP socket and sets their timing.
 */
#include "runtime/tcp_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace rt {

bool EnableTcpKeepAlive(int fd) {
  const int on = 1;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
  // The call stands before `&& ok`, so each setting is still tried after an earlier refusal, while
  // one refusal makes the answer false.
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds) == 0 && ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds) ==
           0 &&
       ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes) == 0 && ok;
  return ok;
}

}  // namespace rt
