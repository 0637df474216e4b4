/*
 * Turns keep-alive on for a fresh TCP socket and reads the options back from the kernel; a pipe
 * end and descriptor -1 must both be refused.
 */
#include "runtime/tcp_keepalive.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/unique_fd.h"

namespace rt {
namespace {

// Answers -1 when getsockopt fails, so a failed read cannot pass for the 0, 60, 10 or 3 expected
// below.
int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

TEST(TcpKeepAliveTest, ATcpSocketProbesAfterAMinuteThreeTimesTenSecondsApart) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(IntOption(fd.get(), SOL_SOCKET, SO_KEEPALIVE), 0) << "off until asked";
  EXPECT_TRUE(EnableTcpKeepAlive(fd.get()));
  EXPECT_NE(IntOption(fd.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(IntOption(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(IntOption(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(IntOption(fd.get(), IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST(TcpKeepAliveTest, WhatIsNoTcpSocketIsRefused) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Each end gets its owner before the first expectation, so neither descriptor depends on how the
  // checks turn out.
  const UniqueFd read_end(pipe_ends[0]);
  const UniqueFd write_end(pipe_ends[1]);
  EXPECT_FALSE(EnableTcpKeepAlive(read_end.get()));
  EXPECT_FALSE(EnableTcpKeepAlive(-1));
}

}  // namespace
}  // namespace rt
