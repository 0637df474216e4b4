#include "runtime/tcp_socket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "runtime/tests/pump_until.h"
#include "runtime/tests/recording_socket.h"
#include "runtime/unique_fd.h"
#include "tests/support/loopback.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

// A loopback listener; the test accepts and talks to the socket under test.
class Listener {
 public:
  Listener() : fd_(testsupport::ListenOnLoopback(0, port_)) { EXPECT_TRUE(fd_.valid()); }
  int port() const { return port_; }
  // The accepted peer is non-blocking; an invalid descriptor when no
  // connection came in time.
  UniqueFd Accept() { return testsupport::AcceptWithin(fd_.get(), 3s); }
  void Close() { fd_.reset(); }

 private:
  int port_ = 0;  // before fd_, which stores the bound port here
  UniqueFd fd_;
};

using RecordingSocket = RecordingSocketOf<TcpSocket>;

// Connects `socket` to `listener` and answers the accepted peer; an invalid
// descriptor when the connection did not come up in time.
UniqueFd ConnectPair(Listener& listener, TcpSocket& socket) {
  socket.Address = "127.0.0.1";
  socket.Port = listener.port();
  socket.Connect();
  UniqueFd peer = listener.Accept();
  if (!PumpUntil([&] { return socket.IsConnected(); })) peer.reset();
  return peer;
}

TEST(TcpSocketTest, ConnectsAndCarriesBytesBothWays) {
  Listener listener;
  RecordingSocket socket;
  socket.Address = "127.0.0.1";
  socket.Port = listener.port();
  socket.Connect();
  socket.Write("early");  // written while connecting: leaves once connected
  UniqueFd peer = listener.Accept();
  // Blocking reads, bounded: a lost byte fails the test instead of hanging it.
  ::fcntl(peer.get(), F_SETFL, ::fcntl(peer.get(), F_GETFL) & ~O_NONBLOCK);
  const timeval limit{3, 0};
  ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ASSERT_TRUE(PumpUntil([&] { return socket.IsConnected(); }));
  EXPECT_EQ(socket.connected, 1);

  const std::string binary("a\0b\xff", 4);
  socket.Write(binary);
  char buffer[64];
  std::string got;
  while (got.size() < 9) {
    const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "early" + binary);

  ASSERT_EQ(::send(peer.get(), binary.data(), binary.size(), 0), 4);
  ASSERT_TRUE(PumpUntil([&] { return socket.data.size() == 4; }));
  EXPECT_EQ(socket.data, binary);
}

TEST(TcpSocketTest, RefusedConnectGivesOneError) {
  Listener listener;
  const int port = listener.port();
  listener.Close();  // nothing listens there any more
  RecordingSocket socket;
  socket.Address = "127.0.0.1";
  socket.Port = port;
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return !socket.errors.empty(); }));
  DoEvents(20);
  EXPECT_EQ(socket.errors, std::vector<int>{TcpSocket::kLostConnection});
  EXPECT_FALSE(socket.IsConnected());
}

TEST(TcpSocketTest, PeerCloseDeliversFinalDataThenOneError) {
  Listener listener;
  RecordingSocket socket;
  UniqueFd peer = ConnectPair(listener, socket);
  ASSERT_TRUE(peer.valid());
  ASSERT_EQ(::send(peer.get(), "bye", 3, 0), 3);
  peer.reset();
  ASSERT_TRUE(PumpUntil([&] { return !socket.errors.empty(); }));
  DoEvents(20);
  EXPECT_EQ(socket.data, "bye");
  EXPECT_EQ(socket.events, "cde");
  // Writing to the closed socket neither raises SIGPIPE nor reports again.
  socket.Write("after");
  DoEvents(10);
  EXPECT_EQ(socket.errors.size(), 1u);
}

TEST(TcpSocketTest, MayBeDestroyedInsideItsOwnDataEvent) {
  Listener listener;
  auto socket = std::make_unique<RecordingSocket>();
  UniqueFd peer = ConnectPair(listener, *socket);
  ASSERT_TRUE(peer.valid());
  bool destroyed = false;
  socket->on_data = [&] {
    destroyed = true;
    socket.reset();  // last statement: this lambda is part of the object
  };
  ASSERT_EQ(::send(peer.get(), "x", 1, 0), 1);
  peer.reset();  // a close right behind the data must not reach the dead object
  ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
  DoEvents(20);
}

TEST(TcpSocketTest, PollDeliversPendingDataAtOnce) {
  Listener listener;
  RecordingSocket socket;
  UniqueFd peer = ConnectPair(listener, socket);
  ASSERT_TRUE(peer.valid());
  ASSERT_EQ(::send(peer.get(), "now", 3, 0), 3);
  const auto deadline = Clock::now() + 3s;
  while (socket.data.empty() && Clock::now() < deadline) socket.Poll();
  EXPECT_EQ(socket.data, "now");
}

// A peer that sends more than one helping at once: the data event gets it in
// bounded helpings, one per readiness, and every byte arrives in order.
TEST(TcpSocketTest, ABigSendIsDeliveredInBoundedHelpings) {
  Listener listener;
  RecordingSocket socket;
  UniqueFd peer = ConnectPair(listener, socket);
  ASSERT_TRUE(peer.valid());
  std::string sent;
  for (size_t i = 0; sent.size() < 4 * TcpSocket::kReadChunkBytes; ++i) sent += static_cast<char>(i % 251);
  size_t largest = 0;
  size_t seen = 0;  // the size of `data` at the last event
  socket.on_data = [&] {
    largest = std::max(largest, socket.data.size() - seen);
    seen = socket.data.size();
  };
  size_t written = 0;
  ASSERT_TRUE(PumpUntil([&] {
    if (written < sent.size()) {
      const ssize_t n = ::send(peer.get(), sent.data() + written, sent.size() - written, MSG_DONTWAIT);
      if (n > 0) written += static_cast<size_t>(n);
    }
    return socket.data.size() == sent.size();
  }));
  EXPECT_EQ(socket.data, sent);
  EXPECT_LE(largest, TcpSocket::kReadChunkBytes);
}

TEST(TcpSocketTest, KeepAliveIsOnOnlyWhenAsked) {
  for (const bool asked : {false, true}) {
    Listener listener;
    RecordingSocket socket;
    socket.KeepAlive = asked;
    UniqueFd peer = ConnectPair(listener, socket);
    ASSERT_TRUE(peer.valid());
    int on = -1;
    socklen_t length = sizeof on;
    ASSERT_EQ(::getsockopt(socket.Descriptor(), SOL_SOCKET, SO_KEEPALIVE, &on, &length), 0);
    EXPECT_EQ(on != 0, asked);
  }
}

TEST(TcpSocketTest, UnresolvableAddressAndBadPortAreErrors) {
  struct Case { const char* address; int port; int code; };
  const Case cases[] = {{"no-such-host.invalid", 80, TcpSocket::kAddressUnresolved},
                        {"127.0.0.1", 0, TcpSocket::kInvalidPort},
                        {"127.0.0.1", 70000, TcpSocket::kInvalidPort}};
  for (const auto& c : cases) {
    RecordingSocket socket;
    socket.Address = c.address;
    socket.Port = c.port;
    socket.Connect();
    EXPECT_EQ(socket.errors, std::vector<int>{c.code}) << c.address << ":" << c.port;
  }
}

}  // namespace
}  // namespace rt
