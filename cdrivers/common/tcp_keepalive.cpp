/*
 * Sets the keepalive options of a socket one by one and reports whether the kernel took them all.
 */
#include "cdrivers/common/tcp_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool SetOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool EnableTcpKeepalive(int fd) {
  bool taken = SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // The call stands before the && so that it runs even after an earlier option was refused.
  taken = SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepaliveIdle.count())) && taken;
  taken = SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepaliveInterval.count())) && taken;
  return SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepaliveProbes) && taken;
}
