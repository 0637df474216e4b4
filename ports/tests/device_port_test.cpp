#include "ports/device_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ports/device_writer.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/test_port_row.h"
#include "tests/support/in_process_driver.h"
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

// The host link comes up before the device port opens (and a TCP device is
// waited for while the host is served): a line for the device sent then
// waits for the port and reaches it, in order, once the port is there; its
// action runs only when the port has taken it. Past the bound a line is
// refused with its line.
TEST(DevicePortTest, LinesSentBeforeThereIsAPortGoToItOnceItIsInstalled) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  ASSERT_EQ(Globals::gAbstractedPort, nullptr);
  std::vector<int> done;
  const std::string quarter(Globals::kMostCostWaitingForPort / 4, 'q');
  Globals::SendToDevicePortThen("debug=on\r", [&] { done.push_back(1); });
  Globals::SendToDevicePort("7=on\r");
  Globals::SendToDevicePortThen(quarter, [&] { done.push_back(3); });
  Globals::SendToDevicePortThen(quarter, [&] { done.push_back(4); });
  Globals::SendToDevicePortThen(quarter, [&] { done.push_back(5); });
  Globals::SendToDevicePortThen(quarter, [&] { done.push_back(6); });  // past the bound
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(session.TakeNewLogs(),
            (std::vector<LogLine>{{4, "device port write refused: more than " +
                                          std::to_string(Globals::kMostCostWaitingForPort) +
                                          " bytes would wait for the device port to open; this line of " +
                                          std::to_string(quarter.size()) + " bytes is not carried out"}}));

  auto port = std::make_unique<testsupport::RecordingPort>();
  const testsupport::RecordingPort& recording = *port;
  Globals::InstallDevicePort(std::move(port));
  EXPECT_EQ(recording.sent, (std::vector<std::string>{"debug=on\r", "7=on\r", quarter, quarter, quarter}));
  EXPECT_EQ(done, (std::vector<int>{1, 3, 4, 5}));

  Globals::SendToDevicePortThen("8=on\r", [&] { done.push_back(7); });
  EXPECT_EQ(recording.sent.back(), "8=on\r");
  EXPECT_EQ(done.back(), 7);
  Globals::gAbstractedPort.reset();
}

// A driver that ends before its port opened lets the waiting lines go: a
// later port gets none of them.
TEST(DevicePortTest, LinesLetGoBeforeThePortNeverReachIt) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  bool done = false;
  Globals::SendToDevicePortThen("debug=on\r", [&] { done = true; });
  Globals::DropLinesWaitingForPort();
  auto port = std::make_unique<testsupport::RecordingPort>();
  const testsupport::RecordingPort& recording = *port;
  Globals::InstallDevicePort(std::move(port));
  EXPECT_TRUE(recording.sent.empty());
  EXPECT_FALSE(done);
  Globals::gAbstractedPort.reset();
}

}  // namespace
}  // namespace portstest
