#include "ports/ip_listen_abstractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/tests/host_session.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/test_port_row.h"
#include "tests/support/loopback.h"
#include "tests/support/tcp_client_device.h"

namespace portstest {
namespace {

using testsupport::TcpClientDevice;

const ports::ListenerProfile kLines{"Waiting on ", "Device here", "Device back from ", ports::FlushReport::ByteCount};

// A listening port on a free loopback port, its receiver and its device.
struct Listening {
  int port = testsupport::UnusedLoopbackPort();
  cIPListenAbstractor abstractor{port, kLines};
  RecordingReceiver receiver;
  TcpClientDevice device;

  Listening() { abstractor.PortSetParent(&receiver); }
  bool Connect() {
    return device.Connect(port) && PumpUntil([&] { return abstractor.IsConnected(); });
  }
};

TEST(IPListenAbstractorTest, WaitsForItsDeviceAndCarriesEveryByteValueBothWays) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  Listening l;
  EXPECT_TRUE(l.abstractor.PortOpen());
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{2, "Waiting on " + std::to_string(l.port)}}));

  ASSERT_TRUE(l.Connect());
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{2, "Device here"}}));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteValueCarriedBothWays(l.abstractor, l.device, l.receiver));
  EXPECT_TRUE(l.receiver.errors.empty());
}

// A host that switches debug mode on before its access point has connected:
// the line waits for the device, reaches it first once it connects, and is
// done (its action runs) only then; no stall is counted while no device is
// there to take anything.
TEST(IPListenAbstractorTest, LinesSentBeforeTheDeviceConnectsReachItOnceItDoes) {
  HostSession session(TestPortRow(
      {.listener = {"Waiting on ", "Device here", "Device back from ", ports::FlushReport::ByteCount, "device",
                    {.stallMs = 100}}}));
  ASSERT_TRUE(session.Ready());
  Listening l;
  std::vector<std::string> done;
  l.abstractor.PortSendData("debug=on\r", [&] { done.push_back("debug"); });
  l.abstractor.PortSendData("7=on\r", [&] { done.push_back("7"); });
  rt::DoEvents(300);  // longer than the stall time
  EXPECT_TRUE(done.empty()) << "done before any device took it";

  ASSERT_TRUE(l.Connect());
  l.abstractor.PortSendData("X", [&] { done.push_back("X"); });
  EXPECT_TRUE(PumpUntil([&] { return l.device.Received().size() >= 15; }));
  EXPECT_EQ(l.device.Received(), "debug=on\r7=on\rX");
  EXPECT_TRUE(PumpUntil([&] { return done.size() == 3; }));
  EXPECT_EQ(done, (std::vector<std::string>{"debug", "7", "X"}));
  for (const auto& line : session.TakeNewLogs()) EXPECT_EQ(line.text.find("refused"), std::string::npos) << line.text;
}

// A port that closes before any device connected (the host's quit, or a
// listen that failed) names the lines that waited as not carried out, and
// refuses a later one with its line.
TEST(IPListenAbstractorTest, LinesWaitingWhenThePortClosesBeforeItsDeviceAreNamed) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  Listening l;
  bool done = false;
  l.abstractor.PortSendData("debug=on\r", [&] { done = true; });
  l.abstractor.PortSendData("7=on\r");
  session.TakeNewLogs();
  l.abstractor.PortClose();
  l.abstractor.PortSendData("8=on\r");
  EXPECT_EQ(session.TakeNewLogs(),
            (std::vector<LogLine>{
                {4, "device: TCP write refused: the device link ended before it opened; 2 waiting lines are not "
                    "carried out"},
                {4, "device: TCP write refused: the device link is closed; this line of 5 bytes is not carried out"}}));
  EXPECT_FALSE(done);
}

// A device back from a power loss connects anew while its old connection
// still looks open: the new one is served, the old one closed, one line says
// so, and no error reaches the receiver.
TEST(IPListenAbstractorTest, ASecondConnectionReplacesTheFirstWithALine) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  Listening l;
  ASSERT_TRUE(l.Connect());
  session.TakeNewLogs();

  TcpClientDevice again;
  ASSERT_TRUE(again.Connect(l.port));
  ASSERT_TRUE(PumpUntil([&] { return !session.LogsContaining("Device back from ").empty(); }));
  EXPECT_TRUE(l.device.WaitForPeerClosed()) << "the old connection is closed";
  const auto logs = session.TakeNewLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 2);
  EXPECT_EQ(logs[0].text.rfind("Device back from 127.0.0.1:", 0), 0u) << logs[0].text;
  EXPECT_NE(logs[0].text.find(" (the connection from 127.0.0.1:"), std::string::npos) << logs[0].text;

  ASSERT_TRUE(again.Write("back"));
  EXPECT_TRUE(PumpUntil([&] { return l.receiver.received == "back"; }));
  l.abstractor.PortSendData("ok");
  EXPECT_TRUE(PumpUntil([&] { return again.Received() == "ok"; }));
  EXPECT_TRUE(l.receiver.errors.empty());
}

TEST(IPListenAbstractorTest, TheDeviceLeavingRaisesOneErrorAndNothingListensAgain) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  Listening l;
  ASSERT_TRUE(l.Connect());
  l.device.Close();
  ASSERT_NO_FATAL_FAILURE(ExpectTheLossRaisedOnce(l.abstractor, l.receiver, rt::TcpServerSocket::kLostConnection));
  EXPECT_FALSE(l.abstractor.PortOpen());
  EXPECT_FALSE(testsupport::ConnectToLoopback(l.port, 1s).valid());
}

// A port that cannot listen is not reported as open, logs no waiting line,
// and hands its reason to the first receiver exactly once, so the driver
// ends instead of waiting for a device that can never connect.
TEST(IPListenAbstractorTest, AFailedListenReachesTheFirstReceiverOnce) {
  int busy_port = 0;
  const auto busy = testsupport::ListenOnLoopback(0, busy_port);
  ASSERT_TRUE(busy.valid());
  struct Row {
    const char* name;
    int port;
    int code;
    std::string message;
  };
  const Row rows[] = {
      {"port in use", busy_port, rt::TcpServerSocket::kListenFailed,
       "cannot listen on port " + std::to_string(busy_port) + ": Address already in use"},
      {"port 0", 0, rt::TcpServerSocket::kInvalidPort, "port 0 is not a TCP port (1 to 65535)"},
      {"port above 65535", 70000, rt::TcpServerSocket::kInvalidPort, "port 70000 is not a TCP port (1 to 65535)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HostSession session(TestPortRow());
    ASSERT_TRUE(session.Ready());
    cIPListenAbstractor port(row.port, kLines);
    EXPECT_FALSE(port.PortOpen());
    RecordingReceiver receiver;
    port.PortSetParent(&receiver);
    port.PortSetParent(&receiver);
    port.PortPoll();
    rt::DoEvents(20);
    ASSERT_EQ(receiver.errors.size(), 1u);
    EXPECT_EQ(receiver.errors[0].message, row.message);
    EXPECT_EQ(receiver.errors[0].code, row.code);
    EXPECT_TRUE(session.TakeNewLogs().empty());
    EXPECT_FALSE(Globals::DoQuit) << "ending the driver is the receiver's call";
  }
}

TEST(IPListenAbstractorTest, FlushDiscardsWhatWaitsAndCountsItInDebugMode) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  Listening l;
  ASSERT_TRUE(l.Connect());
  Globals::DebugMode = true;
  session.TakeNewLogs();
  // Written on loopback, the bytes wait in the socket before the flush
  // runs; the event loop does not run in between.
  ASSERT_TRUE(l.device.Write("12345"));
  l.abstractor.PortFlush();
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, "port flush reads 5 bytes."}}));
  EXPECT_EQ(l.receiver.received, "");
  ASSERT_TRUE(l.device.Write("after"));
  EXPECT_TRUE(PumpUntil([&] { return l.receiver.received == "after"; }));
}

TEST(IPListenAbstractorTest, RowWithoutListenerLinesIsAProgrammingError) {
  EXPECT_DEATH(cIPListenAbstractor(testsupport::UnusedLoopbackPort(), ports::ListenerProfile{}),
               "programming error: .*listener lines");
}

}  // namespace
}  // namespace portstest
