/*
 * Checks the TCP device with a loopback connection in the driver's place. A test connects to the
 * device's port, has the device accept, then exchanges bytes or closes one end. Other cases cover
 * a wait that nobody answers and a device that refuses.
 */
#include "tests/support/tcp_device.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/background_reader.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

TEST(TcpDeviceTest, CarriesBytesBothWays) {
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  UniqueFd driver = ConnectToLoopback(device.Port(), 5s);
  ASSERT_TRUE(driver.valid());
  // The connect above already succeeded from the listen backlog, so accepting afterwards on the
  // same thread does not deadlock.
  ASSERT_TRUE(device.Accept());

  ASSERT_TRUE(WriteAll(driver.get(), "temp=21\r", 5s));
  EXPECT_TRUE(device.WaitForReceived([](const std::string& got) { return got == "temp=21\r"; }));

  BackgroundReader driver_side;
  ASSERT_TRUE(driver_side.Start(driver.get()));
  ASSERT_TRUE(device.Write("setp=20\r"));
  EXPECT_TRUE(driver_side.WaitFor([](const std::string& got) { return got == "setp=20\r"; }, 5s));

  // Closing the device's end must give the driver end of stream, yet leave the bytes received so
  // far readable.
  device.CloseClient();
  EXPECT_TRUE(driver_side.WaitForEndOfStream(5s));
  EXPECT_EQ(device.Received(), "temp=21\r");
}

TEST(TcpDeviceTest, NoticesTheDriverClosing) {
  TcpDevice device;
  UniqueFd driver = ConnectToLoopback(device.Port(), 5s);
  ASSERT_TRUE(device.Accept());
  EXPECT_FALSE(device.PeerClosed());
  driver.reset();
  EXPECT_TRUE(device.WaitForPeerClosed());
}

TEST(TcpDeviceTest, AcceptGivesUpAtItsDeadline) {
  TcpDevice device;
  EXPECT_FALSE(device.Accept(50ms));
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(device.Write("x"));
}

TEST(TcpDeviceTest, RefusingDeviceRefusesTheDriver) {
  TcpDevice device(TcpDevice::Mode::kRefuse);
  EXPECT_FALSE(device.IsListening());
  // A refusing device still has a port number, so a driver can be pointed at it.
  ASSERT_GT(device.Port(), 0);
  EXPECT_FALSE(ConnectToLoopback(device.Port(), 5s).valid());
}

}  // namespace
}  // namespace testsupport
