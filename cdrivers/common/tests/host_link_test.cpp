/*
 * Exercises the socket side of the host link over real loopback connections and socket pairs:
 * emptying what the host has sent, connecting by address and port, and writing to a host that has
 * gone. The connection tests open a listener first and keep it alive while they connect, then look
 * at the outcome, the time taken or the options of the new socket. The write test goes through the
 * shared PCT descriptor, which it fills and clears itself.
 */
#include "cdrivers/common/host_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_stream.h"
#include "tests/support/loopback.h"
#include "tests/support/unaccepting_listener.h"

namespace {

using namespace std::chrono_literals;

TEST(DrainHostStreamTest, DropsWhatIsThereWithoutWaitingForTheHostToLetGo) {
  HostStream stream;
  stream.Send(std::string(500, 'x'));
  const auto start = std::chrono::steady_clock::now();
  // The 5 s is an upper limit: with the host still connected, the call must come back once the 500
  // bytes are gone.
  DrainHostStream(stream.DriverSide(), 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  char byte;
  // EAGAIN means empty but still open; a closed link would give 0, as the read after Close() does.
  EXPECT_EQ(recv(stream.DriverSide(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  stream.Close();
  DrainHostStream(stream.DriverSide(), 5s);
  EXPECT_EQ(read(stream.DriverSide(), &byte, 1), 0);
}

TEST(ConnectTcpTest, OutcomesByAddressAndPort) {
  int port = 0;
  // Port 0 lets the kernel choose a free port, which comes back through the reference.
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const std::string listening = std::to_string(port);
  const std::string closedPort = std::to_string(testsupport::UnusedLoopbackPort());
  struct Case { const char* host; std::string port; ConnectError expected; };
  // A port that is zero, above 65535 or not wholly a number counts as a failed connect; a missing
  // host name counts as a failed lookup.
  const Case cases[] = {
      {"127.0.0.1", listening, ConnectError::kNone},
      {"localhost", listening, ConnectError::kNone},
      {"127.0.0.1", closedPort, ConnectError::kConnect},
      {"127.0.0.1", "0", ConnectError::kConnect},
      {"127.0.0.1", "70000", ConnectError::kConnect},
      {"127.0.0.1", "12ab", ConnectError::kConnect},
      {nullptr, listening, ConnectError::kResolve},
  };
  for (const auto& c : cases) {
    const ConnectResult result = ConnectTcp(c.host, c.port.c_str());
    EXPECT_EQ(result.error, c.expected) << (c.host ? c.host : "(none)") << ":" << c.port;
    EXPECT_EQ(result.fd.valid(), c.expected == ConnectError::kNone);
  }
}

// A peer that never answers the handshake (its accept queue is full) is
// given up at the time-out, not after the kernel's two minutes of retries.
TEST(ConnectTcpTest, UnansweredHandshakeFailsAtTheTimeout) {
  const testsupport::UnacceptingListener busy;
  ASSERT_TRUE(busy.IsFull());
  const auto started = std::chrono::steady_clock::now();
  const ConnectResult result = ConnectTcp("127.0.0.1", std::to_string(busy.Port()).c_str(), 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.error, ConnectError::kConnect);
  EXPECT_FALSE(result.fd.valid());
  // The 10 ms below the 300 ms time-out leaves room for timer rounding.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 3s);
}

TEST(ConnectTcpTest, ConnectionIsBlockingOnceMade) {
  int port = 0;
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const ConnectResult result = ConnectTcp("127.0.0.1", std::to_string(port).c_str());
  ASSERT_TRUE(result.fd.valid());
  // Later reads and writes rely on waiting, so the flag must be off whatever the timed connect
  // used.
  EXPECT_EQ(fcntl(result.fd.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(ConnectTcpTest, SmallWritesAreNotHeldBack) {
  int port = 0;
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const ConnectResult result = ConnectTcp("127.0.0.1", std::to_string(port).c_str());
  ASSERT_TRUE(result.fd.valid());
  // Starts at 0 so that only the option read from the socket can make the check pass.
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(getsockopt(result.fd.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}

TEST(WriteToHostTest, HostThatWentAwayRaisesNoSignal) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  PCT.hostFd.reset(ends[0]);
  close(ends[1]);
  // By default a write to a closed peer raises SIGPIPE, which would end the whole test program;
  // getting false back shows that it did not.
  EXPECT_FALSE(WriteToHost("abc", 3));
  // PCT outlives this test, so the descriptor is let go here and not left to the next one.
  PCT.hostFd.reset();
}

}  // namespace
