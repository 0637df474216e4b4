// Which backend a command line asks for, what each does on open, write and
// close, and the driver's own lines when opening fails.
#include "cdrivers/common/running_device.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cdrivers/common/serial_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "tests/support/loopback.h"

namespace {

using namespace std::chrono_literals;
using Logs = std::vector<std::pair<int, std::string>>;

const DriverProfile kRunningDeviceProfile = LineDriverProfile({
    .tag = "R: ",
    .banner = "",
    .longestHostPacket = 62,
    .deviceReadSize = 1,
    .logTextLimit = 195,
    .hexDumpLimit = 59,
});

// The match is exact and minds case, and a null word, as from a missing argument, counts as no
// network device.
TEST(NamesNetworkDeviceTest, OnlyIPExactly) {
  EXPECT_TRUE(NamesNetworkDevice("IP"));
  EXPECT_FALSE(NamesNetworkDevice("ip"));
  EXPECT_FALSE(NamesNetworkDevice("IPX"));
  EXPECT_FALSE(NamesNetworkDevice(nullptr));
}

TEST(SerialOrTcpDeviceTest, FirstArgumentPicksTheBackend) {
  std::vector<std::string> words = {"prog", "IP", "127.0.0.1", "20300", "name", "x", "dev-addr", "dev-port"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  const auto tcp = SerialOrTcpDevice(static_cast<int>(argv.size()), argv.data(), {.address = 6, .port = 7},
                                     SerialSettings{}, TcpDeviceClose::kPlain);
  EXPECT_NE(dynamic_cast<TcpClientDevice*>(tcp.get()), nullptr);
  words[1] = "ttyS0";
  // Assigning to the string may move its buffer, so the pointer in argv has to be taken again.
  argv[1] = words[1].data();
  const auto serial = SerialOrTcpDevice(static_cast<int>(argv.size()), argv.data(), {.address = 6, .port = 7},
                                        SerialSettings{}, TcpDeviceClose::kPlain);
  EXPECT_NE(dynamic_cast<SerialDevice*>(serial.get()), nullptr);
}

TEST(TcpClientDeviceTest, ConnectsWritesAndClosesEitherWay) {
  struct Case { TcpDeviceClose close; Logs logs; };
  const Case cases[] = {
      {TcpDeviceClose::kPlain, {}},
      {TcpDeviceClose::kLikeSerialPort,
       {{4, "R: Error waiting for drain"}, {4, "R: Error resetting tty attributes"}}},
  };
  // Both ways of closing must behave alike towards the peer; they differ only in the lines they
  // log.
  for (const auto& c : cases) {
    HostCapture host(kRunningDeviceProfile);
    int port = 0;
    // Port 0 lets the system pick a free port, whose number comes back through `port`.
    testsupport::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
    ASSERT_TRUE(listener.valid());
    const std::string portText = std::to_string(port);
    TcpClientDevice device("127.0.0.1", portText.c_str(), c.close);
    ASSERT_EQ(device.Open(), DeviceOpenError::kNone);
    // Open can return before this accept because the system completes the connection in the
    // listener's queue; that is why one thread can play both ends.
    testsupport::UniqueFd peer = testsupport::AcceptWithin(listener.get(), 2000ms);
    ASSERT_TRUE(peer.valid());
    // A zero byte, 0xFF and a carriage return would show up a write that stops at a string's end
    // or translates characters.
    const std::uint8_t bytes[] = {0x00, 0xFF, '\r'};
    ASSERT_TRUE(device.Write(bytes, sizeof bytes));
    device.Close();
    EXPECT_LT(device.Descriptor(), 0);
    EXPECT_FALSE(device.Write(bytes, sizeof bytes));
    device.Close();  // a second close is harmless and logs nothing more
    // Closing like a serial port also tries the drain and the reset of the terminal settings. Both
    // fail on a socket, which gives the two level-4 lines. They are read after the second close,
    // so a repeat would make four.
    EXPECT_EQ(host.Logs(), c.logs);
    char got[8] = {};
    ssize_t total = 0;
    // The loop ends when recv answers 0, which it does once the device's end is closed. The buffer
    // is larger than the three bytes sent, so that surplus bytes would be seen too.
    for (ssize_t n; (n = recv(peer.get(), got + total, sizeof got - total, MSG_WAITALL)) > 0;) total += n;
    EXPECT_EQ(std::string(got, total), std::string("\x00\xFF\r", 3));
  }
}

// A bridge that loses power sends no close: the connection checks itself
// (60 s idle, then three probes 10 s apart) so that its loss is seen.
TEST(TcpClientDeviceTest, ConnectionKeepsItselfAlive) {
  int port = 0;
  testsupport::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
  ASSERT_TRUE(listener.valid());
  const std::string portText = std::to_string(port);
  TcpClientDevice device("127.0.0.1", portText.c_str(), TcpDeviceClose::kPlain);
  ASSERT_EQ(device.Open(), DeviceOpenError::kNone);
  struct Option { const char* name; int level; int option; int expected; };
  const Option options[] = {
      {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
      {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, 60},
      {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, 10},
      {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, 3},
  };
  // The values are read back from the connected socket itself. With them a silent peer is given up
  // after about 60 + 3 * 10 = 90 seconds.
  for (const auto& o : options) {
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(device.Descriptor(), o.level, o.option, &value, &size), 0) << o.name;
    EXPECT_EQ(value, o.expected) << o.name;
  }
  device.Close();
}

// A device that stops reading: the write that finds no room gives up after
// the wait with a level-4 line, later writes give up at once and without a
// line of their own while the device still takes nothing, the first write
// it takes again says so once, and a new stall is logged again.
TEST(DescriptorDeviceTest, WriteToADeviceThatStoppedReadingIsGivenUpWithOneLinePerStall) {
  HostCapture host(kRunningDeviceProfile);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  testsupport::UniqueFd peer(ends[1]);
  // The device takes over ends[0], while the test keeps the other end and leaves it unread, so the
  // socket's buffers fill up. The 200 ms are how long a write may wait for room.
  OpenDescriptorDevice device(rt::UniqueFd(ends[0]), 200ms);
  const std::vector<std::uint8_t> block(4096, 'b');
  // Writes until one fails. The clock restarts after each write that succeeds, so the time checked
  // is that of the failing write alone. The cap of 10000 blocks, about 40 MB, keeps the loop
  // finite should the buffers never fill.
  const auto stall = [&] {
    int written = 0;
    auto started = std::chrono::steady_clock::now();
    while (written < 10000 && device.Write(block.data(), block.size())) {
      ++written;
      started = std::chrono::steady_clock::now();
    }
    EXPECT_LT(written, 10000);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  };
  const Logs stalled = {{4, "R: Device write given up: the device took nothing for 200 ms, 4096 bytes not sent whole"}};
  stall();
  EXPECT_EQ(host.Logs(), stalled);

  const auto started = std::chrono::steady_clock::now();
  // Fifty writes that each waited 200 ms would take 10 seconds; staying under 100 ms shows that
  // none of them waits.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(device.Write(block.data(), 7));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  // Logs hands out only what came since the last call, so an empty list means the fifty failures
  // added no line.
  EXPECT_EQ(host.Logs(), Logs{});

  // The device reads again: room, the next write goes out whole, once said.
  std::vector<char> sink(1 << 20);
  // MSG_DONTWAIT ends the loop as soon as the socket is empty, instead of blocking on a peer that
  // sends nothing more.
  while (recv(peer.get(), sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
  }
  // Two writes, but one line expected: the first success ends the stall and reports it, the second
  // finds nothing left to report.
  EXPECT_TRUE(device.Write(block.data(), 3));
  EXPECT_TRUE(device.Write(block.data(), 3));
  EXPECT_EQ(host.Logs(), (Logs{{2, "R: Device write: the device takes data again"}}));

  // The success above must have reset the stall, so this one waits its full 200 ms and logs its
  // line again.
  stall();
  EXPECT_EQ(host.Logs(), stalled);
}

TEST(TcpClientDeviceTest, FailuresAreToldApart) {
  // Nothing listens on this port, so a connection to it is refused. The string has to outlive the
  // cases, which hold a pointer into it.
  const std::string refused = std::to_string(testsupport::UnusedLoopbackPort());
  struct Case { const char* address; const char* port; DeviceOpenError error; };
  // A missing or zero port counts as a failed connection, a missing address as a failed lookup.
  // Names under .invalid are reserved and never resolve.
  const Case cases[] = {
      {"127.0.0.1", refused.c_str(), DeviceOpenError::kConnect},
      {"127.0.0.1", nullptr, DeviceOpenError::kConnect},
      {"127.0.0.1", "0", DeviceOpenError::kConnect},
      {nullptr, "20300", DeviceOpenError::kResolve},
      {"no-such-host.invalid", "20300", DeviceOpenError::kResolve},
  };
  for (const auto& c : cases) {
    TcpClientDevice device(c.address, c.port, TcpDeviceClose::kPlain);
    EXPECT_EQ(device.Open(), c.error) << (c.address ? c.address : "-") << " " << (c.port ? c.port : "-");
    EXPECT_LT(device.Descriptor(), 0);
  }
}

TEST(RunningDeviceTest, IsAClosedStandInUntilOneIsInstalled) {
  InstallDevice(nullptr);
  const std::uint8_t byte = 1;
  EXPECT_LT(RunningDevice().Descriptor(), 0);
  EXPECT_FALSE(RunningDevice().Write(&byte, 1));
  RunningDevice().Close();

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  testsupport::UniqueFd peer(ends[1]);
  InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
  EXPECT_EQ(RunningDevice().Open(), DeviceOpenError::kNone);
  // The same descriptor number shows that the device uses the one it was given and not a
  // duplicate.
  EXPECT_EQ(RunningDevice().Descriptor(), ends[0]);
  EXPECT_TRUE(RunningDevice().Write(&byte, 1));
  InstallDevice(nullptr);
}

// The port and socket failures both end with 1, so their text tells them apart; resolve and
// connect have exit codes of their own, 3 and 4.
TEST(OpenDeviceOrEndTest, EachFailureEndsWithTheDriversOwnLine) {
  const DeviceOpenFailures failures{
      .port = {"port failed", FailureOutput::kHostLog, 1},
      .socket = {"socket failed", FailureOutput::kHostLog, 1},
      .resolve = {"resolve failed", FailureOutput::kStandardOutput, 3},
      .connect = {"connect failed", FailureOutput::kStandardOutput, 4},
  };
  const std::string refused = std::to_string(testsupport::UnusedLoopbackPort());
  // Standard output goes where the death test looks.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        UseDriverProfile(kRunningDeviceProfile);
        OpenDeviceOrEnd(std::make_unique<TcpClientDevice>("127.0.0.1", refused.c_str(), TcpDeviceClose::kPlain),
                        failures);
      },
      ::testing::ExitedWithCode(4), "connect failed");
  // The capture exists before the child process starts, so the parent can read here what the child
  // logged. The empty pattern accepts whatever is on standard error.
  HostCapture host(kRunningDeviceProfile);
  EXPECT_EXIT(OpenDeviceOrEnd(std::make_unique<SerialDevice>("/dev/pnx-no-such-port", SerialSettings{}), failures),
              ::testing::ExitedWithCode(1), "");
  // Opening the port logs its own line first; the driver's line for that failure follows before
  // the process ends.
  EXPECT_EQ(host.Logs(), (Logs{{4, "R: Error opening serial port"}, {4, "R: port failed"}}));
}

}  // namespace
