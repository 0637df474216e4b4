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
#include "cdrivers/common/tests/packet_bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/unaccepting_listener.h"

namespace {

using namespace std::chrono_literals;

TEST(ReadHostPacketTest, OutcomesByWhatTheHostSends) {
  struct Case {
    const char* name;
    std::string sent;
    bool closeAfter;
    HostRead expected;
    std::size_t length;
  };
  const Case cases[] = {
      {"whole packet", HostPacketOfLength('3', 16), false, HostRead::kPacket, 16},
      {"longest packet", HostPacketOfLength('3', 62), false, HostRead::kPacket, 62},
      {"one above the longest", HostPacketOfLength('3', 63), false, HostRead::kBadLength, 0},
      {"length byte 0", std::string("X\0", 2), false, HostRead::kBadLength, 0},
      {"length byte 1", std::string("X\1", 2), false, HostRead::kBadLength, 0},
      {"header only, length 2", std::string("X\2", 2), false, HostRead::kPacket, 2},
      {"host closed", "", true, HostRead::kClosed, 0},
      {"host closed mid-packet", HostPacketOfLength('3', 16).substr(0, 9), true, HostRead::kClosed, 0},
      {"host closed mid-header", "X", true, HostRead::kClosed, 0},
      {"rest never comes", HostPacketOfLength('3', 16).substr(0, 9), false, HostRead::kIncomplete, 0},
  };
  for (const auto& c : cases) {
    HostStream stream;
    stream.Send(c.sent);
    if (c.closeAfter) stream.Close();
    HostPacket packet;
    EXPECT_EQ(ReadHostPacket(stream.DriverSide(), packet, 62, 200ms), c.expected) << c.name;
    if (c.expected == HostRead::kPacket) {
      EXPECT_EQ(packet.length, c.length) << c.name;
    }
  }
}

TEST(ReadHostPacketTest, PacketInSeveralSegmentsIsReadWhole) {
  HostStream stream;
  const std::string packet = HostPacketOfLength('5', 20);
  stream.Send(packet.substr(0, 1));
  std::thread rest([&] {
    std::this_thread::sleep_for(20ms);
    stream.Send(packet.substr(1, 6));
    std::this_thread::sleep_for(20ms);
    stream.Send(packet.substr(7));
  });
  HostPacket received;
  const HostRead result = ReadHostPacket(stream.DriverSide(), received, 62, 5s);
  rest.join();
  ASSERT_EQ(result, HostRead::kPacket);
  EXPECT_EQ(std::string(received.bytes.begin(), received.bytes.begin() + 20), packet);
}

TEST(ReadHostPacketTest, NothingOfAnEarlierPacketShowsInALaterOne) {
  HostStream stream;
  std::string longer = HostPacketOfLength('7', 30);
  for (std::size_t i = 9; i < 29; ++i) longer[i] = 'Q';
  stream.Send(longer + std::string("X\x05" "abc", 5));
  HostPacket packet;
  ASSERT_EQ(ReadHostPacket(stream.DriverSide(), packet, 62, 1s), HostRead::kPacket);
  ASSERT_EQ(ReadHostPacket(stream.DriverSide(), packet, 62, 1s), HostRead::kPacket);
  EXPECT_EQ(packet.length, 5u);
  for (std::size_t i = 5; i < 30; ++i) EXPECT_EQ(packet[i], 0) << i;
}

TEST(ReadHostPacketTest, IncompletePacketIsGivenUpAtTheDeadline) {
  HostStream stream;
  stream.Send(HostPacketOfLength('3', 16).substr(0, 4));
  HostPacket packet;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadHostPacket(stream.DriverSide(), packet, 62, 150ms), HostRead::kIncomplete);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(DrainHostStreamTest, DropsWhatIsThereWithoutWaitingForTheHostToLetGo) {
  HostStream stream;
  stream.Send(std::string(500, 'x'));
  const auto start = std::chrono::steady_clock::now();
  DrainHostStream(stream.DriverSide(), 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  char byte;
  EXPECT_EQ(recv(stream.DriverSide(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  stream.Close();
  DrainHostStream(stream.DriverSide(), 5s);
  EXPECT_EQ(read(stream.DriverSide(), &byte, 1), 0);
}

TEST(ConnectTcpTest, OutcomesByAddressAndPort) {
  int port = 0;
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const std::string listening = std::to_string(port);
  const std::string closedPort = std::to_string(testsupport::UnusedLoopbackPort());
  struct Case { const char* host; std::string port; ConnectError expected; };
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
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 3s);
}

TEST(ConnectTcpTest, ConnectionIsBlockingOnceMade) {
  int port = 0;
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const ConnectResult result = ConnectTcp("127.0.0.1", std::to_string(port).c_str());
  ASSERT_TRUE(result.fd.valid());
  EXPECT_EQ(fcntl(result.fd.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(ConnectTcpTest, SmallWritesAreNotHeldBack) {
  int port = 0;
  const rt::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const ConnectResult result = ConnectTcp("127.0.0.1", std::to_string(port).c_str());
  ASSERT_TRUE(result.fd.valid());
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
  EXPECT_FALSE(WriteToHost("abc", 3));
  PCT.hostFd.reset();
}

}  // namespace
