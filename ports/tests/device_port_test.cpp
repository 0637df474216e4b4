#include "ports/device_port.h"

#include <gtest/gtest.h>

#include <string>

#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/test_port_row.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace portstest {
namespace {

TEST(DevicePortTest, IPInAnyLetterCaseSelectsTheNetwork) {
  for (const std::string choice : {"IP", "ip", "Ip"}) EXPECT_TRUE(ports::SelectsNetwork(choice)) << choice;
  for (const std::string choice : {"", "IPX", "I", "/dev/ip", "ttyS0"}) {
    EXPECT_FALSE(ports::SelectsNetwork(choice)) << choice;
  }
}

TEST(DevicePortTest, OpensATcpConnectionToTheGivenAddressAndPort) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  testsupport::TcpDevice device;
  const auto port = ports::OpenDevicePort("ip", "127.0.0.1", device.Port());
  const auto* network = dynamic_cast<cIPStreamAbstractor*>(port.get());
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->IsConnected());
  EXPECT_TRUE(device.Accept());
  EXPECT_FALSE(Globals::DoQuit);
}

TEST(DevicePortTest, AnyOtherChoiceNamesTheSerialPort) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  testsupport::PtyDevice device;
  const auto port = ports::OpenDevicePort(device.SlavePath(), "127.0.0.1", 2000);
  const auto* serial = dynamic_cast<cSerialPortAbstractor*>(port.get());
  ASSERT_NE(serial, nullptr);
  EXPECT_TRUE(serial->IsOpen());
  EXPECT_EQ(serial->MyPortName, device.SlavePath());
}

}  // namespace
}  // namespace portstest
