#include "ports/device_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/device_writer.h"
#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "ports/ip_listen_abstractor.h"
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
            (std::vector<LogLine>{{4, "testport: device port write refused: more than " +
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

// A line's acknowledgement waits beside it before the port exists too, and
// counts against the bound there: commands whose PkIDs are long reach it
// long before their own bytes would.
TEST(DevicePortTest, AnAcknowledgementWaitingForThePortCountsAgainstItsBound) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  cQuillardCommand command;
  command.SetMulti("mcmd", "SetValue");
  command.SetMulti("PkID", std::string(60000, '9'));
  const std::string line(200, 'v');
  size_t sent = 0;
  while (session.TakeNewLogs().empty() && sent < 100) {
    Globals::SendToDevicePortThen(line, CommandSupportModule::AcknowledgeLater(command));
    ++sent;
  }
  EXPECT_EQ(sent, Globals::kMostCostWaitingForPort / 60000 + 1) << "the last one refused";
  Globals::DropLinesWaitingForPort();
}

// A port whose link ended before it ever opened names the lines that
// waited for it in one line, after the line that says why, whatever the
// transport.
class WhyTellingReceiver : public iAbstractPortReceiver {
 public:
  void PortDataAvailable(const std::string& /*data*/) override {}
  void PortError(const std::string& message, int /*code*/) override {
    QuillardSupport::LogToHost("the port failed: " + message, 4);
  }
};

TEST(DevicePortTest, LinesForALinkThatNeverOpenedAreNamedOnceAfterWhy) {
  testsupport::TcpDevice refusing(testsupport::TcpDevice::Mode::kRefuse);
  testsupport::TcpDevice taken;  // holds the port the listener asks for
  struct Case {
    const char* name;
    std::function<std::unique_ptr<iAbstractPort>()> open;
    std::string why;
    std::string named;
  };
  const std::string refused = "the device link ended before it opened; 3 waiting lines are not carried out";
  const Case cases[] = {
      {"serial port not there", [] { return std::make_unique<cSerialPortAbstractor>("/dev/pnx-no-such-port"); },
       "testport: unable to find a serial port named: /dev/pnx-no-such-port", "testport: serial write refused: " + refused},
      {"TCP device refusing", [&] { return std::make_unique<cIPStreamAbstractor>("127.0.0.1", refusing.Port()); },
       "IP Open  to 127.0.0.1:" + std::to_string(refusing.Port()) + " failed.", "testport: TCP write refused: " + refused},
      {"listening port in use", [&] { return std::make_unique<cIPListenAbstractor>(taken.Port()); },
       "the port failed: ", "testport: TCP write refused: " + refused},
  };
  ports::PortProfile row;
  row.network.openWaitTicks = 6;
  row.listener = {.waitingLine = "Waiting on ", .connectedLine = "Device here", .replacedLine = "Device back from "};
  row.listener.name = "testport";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session(TestPortRow(row));
    ASSERT_TRUE(session.Ready());
    bool done = false;
    for (int i = 0; i < 3; ++i) Globals::SendToDevicePortThen("line\r", [&] { done = true; });
    Globals::InstallDevicePort(c.open());
    WhyTellingReceiver receiver;
    Globals::gAbstractedPort->PortSetParent(&receiver);
    const std::vector<LogLine> logs = session.TakeNewLogs();
    ASSERT_EQ(logs.size(), 2u) << testing::PrintToString(logs);
    EXPECT_EQ(logs[0].text.rfind(c.why, 0), 0u) << logs[0].text;
    EXPECT_EQ(logs[1], (LogLine{4, c.named}));
    EXPECT_FALSE(done);
    Globals::gAbstractedPort.reset();
    Globals::DoQuit = false;
  }
}

}  // namespace
}  // namespace portstest
