// The table of line-device transports: the command line each gives a
// driver, and bytes both ways once the driver has the device open.
#include "tests/support/line_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {
namespace {

using Line = std::vector<std::string>;

TEST(LineDevice, CommandLinePutsTheDeviceWhereTheDriverLooks) {
  const Line middle = {"127.0.0.1", "20300", "e2e"};
  auto pty = MakeLineDevice(Transport::Pty);
  ASSERT_TRUE(pty->IsReady());
  // The pseudo-terminal goes in as the first argument whichever position is asked for, so both
  // values must give the same line.
  for (const DeviceAt at : {DeviceAt::ThirdAndSecondLast, DeviceAt::LastTwo}) {
    EXPECT_EQ(pty->CommandLine("prog", middle, at), (Line{"prog", pty->FirstArgument(), "127.0.0.1", "20300", "e2e"}));
  }
  EXPECT_EQ(pty->FirstArgument().rfind("/dev/", 0), 0u) << pty->FirstArgument();

  auto tcp = MakeLineDevice(Transport::Tcp);
  ASSERT_TRUE(tcp->IsReady());
  // The port is only known at run time, so the expected lines take it from the device; at() throws
  // if the argument is missing.
  const std::string port = tcp->LastArguments(DeviceAt::LastTwo).at(1);
  // The trailing "-" makes the address and port third and second last. With LastTwo nothing
  // follows the port.
  EXPECT_EQ(tcp->CommandLine("prog", middle, DeviceAt::ThirdAndSecondLast),
            (Line{"prog", "IP", "127.0.0.1", "20300", "e2e", "127.0.0.1", port, "-"}));
  EXPECT_EQ(tcp->CommandLine("prog", middle, DeviceAt::LastTwo),
            (Line{"prog", "IP", "127.0.0.1", "20300", "e2e", "127.0.0.1", port}));
}

// Opens the device the way a driver would: the pseudo-terminal by its path,
// the TCP device by connecting to its port.
UniqueFd OpenAsDriver(Transport transport, LineDevice& device) {
  if (transport == Transport::Pty) {
    // As a driver does: the port is opened, then its line set up.
    UniqueFd fd(::open(device.FirstArgument().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The current settings are read first, so that only the raw-mode flags and the speed change.
    // In canonical mode a read would wait for a newline, and the test's messages have none.
    termios settings{};
    if (!fd.valid() || ::tcgetattr(fd.get(), &settings) != 0) return UniqueFd();
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    if (::tcsetattr(fd.get(), TCSANOW, &settings) != 0) return UniqueFd();
    return fd;
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(device.LastArguments(DeviceAt::LastTwo).at(1))));
  // The kernel completes the handshake from the listen backlog, so this returns before the device
  // accepts. That lets the test connect and then accept on a single thread.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

class LineDeviceTransport : public ::testing::TestWithParam<Transport> {};

INSTANTIATE_TEST_SUITE_P(Transports, LineDeviceTransport, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(LineDeviceTransport, CarriesBytesBothWays) {
  auto device = MakeLineDevice(GetParam());
  ASSERT_TRUE(device->IsReady());
  EXPECT_FALSE(device->AwaitDriver(100ms)) << "no driver has the device open yet";
  const UniqueFd driver = OpenAsDriver(GetParam(), *device);
  ASSERT_TRUE(driver.valid());
  // The wait that timed out above must not keep this one from succeeding.
  ASSERT_TRUE(device->AwaitDriver());

  ASSERT_EQ(::write(driver.get(), "to device", 9), 9);
  EXPECT_TRUE(device->WaitForReceived([](const std::string& got) { return got == "to device"; }))
      << device->Received();

  ASSERT_TRUE(device->Write("to driver"));
  std::string got;
  char chunk[64];
  // A read may return only part of the message, so the pieces are joined until 9 bytes are in. End
  // of stream (0) or an error (-1) fails the test instead of looping.
  while (got.size() < 9) {
    const ssize_t n = ::read(driver.get(), chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    got.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "to driver");
}

}  // namespace
}  // namespace testsupport
