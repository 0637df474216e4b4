// The bodies of the port-row checks; their cases are stated where they are
// instantiated.
#include "ports/tests/port_row_checks.h"

#include <optional>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/input_queue_view.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/stepping_clock.h"
#include "ports/tests/tick_lines.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace portstest {
namespace {

using testsupport::PtyDevice;
using testsupport::TcpDevice;

constexpr const char* kLoopback = "127.0.0.1";

}  // namespace

// A test program need not run every check: a driver runs those whose
// settings it states.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SerialLineSettingsCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SerialFailureCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SerialFlushCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NetworkOpenCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NetworkRefusedCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FirstChunkCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SilentNetworkFlushCheck);

// ---------------------------------------------------------------------------
// Serial port

TEST_P(SerialLineSettingsCheck, ReachTheTerminal) {
  HostSession session(GetParam().port);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  ASSERT_TRUE(port.PortOpen());

  // The settings are read back from the terminal itself, which shows that they were applied and
  // not merely stored in the port.
  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), GetParam().speed);
  EXPECT_EQ(::cfgetispeed(&seen), GetParam().speed);
  EXPECT_FALSE(seen.c_cflag & CSTOPB) << "one stop bit";
  EXPECT_FALSE(seen.c_cflag & CRTSCTS);
  // Each of these modes would alter binary traffic: ICANON holds input back until a line ends,
  // ECHO sends it back to the device, and ISIG turns bytes such as 0x03 into signals. OPOST,
  // checked next, could rewrite a "\n" on output.
  EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(seen.c_oflag & OPOST);
}

TEST_P(SerialFailureCheck, FailureLinesCarryTheRowsPrefix) {
  HostSession session(GetParam().port);
  ASSERT_TRUE(session.Ready());
  cSerialPortAbstractor port("no-such-port-pnx");
  // A serial port that cannot be opened does not throw. It logs the failure and asks the program
  // to quit, and the constructor still returns.
  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_EQ(session.LogsContaining("unable"),
            (std::vector<LogLine>{{4, GetParam().prefix + "unable to find a serial port named: no-such-port-pnx"}}));
}

TEST_P(SerialFlushCheck, DiscardsWhatWaitsAndReportsItInDebugMode) {
  const SerialFlushCase& row = GetParam();
  HostSession session(row.port, row.host);
  ASSERT_TRUE(session.Ready());
  if (row.debugFlag) *row.debugFlag = true;
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());
  if (!row.waiting.empty()) {
    ASSERT_TRUE(device.Write(row.waiting));
    // The flush must find the bytes already queued. If it ran before they arrived they would
    // survive it and reach the receiver ahead of "next".
    ASSERT_TRUE(queue.WaitForInput());
  }

  port.PortFlush();
  ASSERT_TRUE(device.Write("next"));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  // Only the bytes written after the flush may arrive, so an exact match proves that the waiting
  // ones were discarded.
  EXPECT_EQ(receiver.received, "next");
  const auto lines = session.LogsContaining("port flush");
  // A row without a line expects silence. The search for "port flush" leaves out whatever the
  // opening logged when the debug flag is up.
  if (row.line) {
    EXPECT_EQ(lines, (std::vector<LogLine>{{4, *row.line}}));
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

// ---------------------------------------------------------------------------
// TCP port

TEST_P(NetworkOpenCheck, LogsWhatTheRowLogsOnConnecting) {
  const NetworkOpenCase& row = GetParam();
  HostSession session(row.port, row.host);
  ASSERT_TRUE(session.Ready());
  // The flag has to be raised before the port is built, because the lines under test are logged
  // inside its constructor.
  if (row.debugFlag) *row.debugFlag = true;
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());

  EXPECT_TRUE(port.IsConnected());
  EXPECT_FALSE(Globals::DoQuit);
  // The tick count varies from run to run, so it is checked to lie between 0 and 600 and then
  // compared as "N". The device's port number is likewise put into the expected lines at run time.
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), 0, 600), WithPort(row.lines, device.Port()));
}

// The clock moves five seconds at every reading, so the whole wait passes in
// a few turns of its loop (at least one: the loop reads the clock twice a
// turn, and more often when events come).
TEST_P(NetworkRefusedCheck, WaitsTheWholeWaitThenGivesUp) {
  const NetworkRefusedCase& row = GetParam();
  HostSession session(row.port, row.host);
  ASSERT_TRUE(session.Ready());
  if (row.debugFlag) *row.debugFlag = true;
  TcpDevice nobody(TcpDevice::Mode::kRefuse);
  // The optional lets the port outlive the stepping clock, so that the checks after the wait run
  // on normal time.
  std::optional<cIPStreamAbstractor> port;
  {
    SteppingClock clock(std::chrono::seconds(5));
    port.emplace(kLoopback, nobody.Port());
  }

  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->InitialFlush);
  // The count may exceed the wait by a little, since the clock jumps five seconds at a time and
  // can step past the end. It may never fall short.
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), row.waitTicks, row.waitTicks + kReadingsOfSlack),
            WithPort(row.lines, nobody.Port()));
  RecordingReceiver receiver;
  // The helper sends "ignored", which is seven bytes long and accounts for the "7 bytes" in the
  // line expected below. That line must be the only one, so the flush and the other calls stay
  // silent even in the debug mode cases.
  ExpectPortDoesNothing(*port, receiver);
  // The line it was handed is refused in so many words: nothing reopens
  // the connection it was for.
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, row.port.network.name +
                                                                 ": TCP write refused: the device link is closed; this "
                                                                 "line of 7 bytes is not carried out"}}));
}

TEST_P(FirstChunkCheck, LongFirstChunksAreDroppedWhereTheRowSaysSo) {
  const FirstChunkCase& row = GetParam();
  HostSession session(row.port);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  // A dropped chunk shows only by InitialFlush turning false and a kept one by its arrival, so the
  // wait that follows accepts either.
  ASSERT_TRUE(device.Write(row.first));
  // The first chunk must be read on its own before the next is sent.
  ASSERT_TRUE(PumpUntil([&] { return !port.InitialFlush || !receiver.received.empty(); }));
  ASSERT_TRUE(device.Write("later"));
  ASSERT_TRUE(PumpUntil([&] { return receiver.received.ends_with("later"); }));
  // For "123456" under the dropping row the receiver ends with "later" alone, and for "12345" with
  // "12345later".
  EXPECT_EQ(receiver.received, row.delivered ? row.first + "later" : "later");
}

TEST_P(SilentNetworkFlushCheck, TheFlushIsSilentWhateverTheDebugFlags) {
  HostSession session(GetParam().port, GetParam().host);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  session.TakeNewLogs();
  Globals::DebugMode = true;
  ASSERT_TRUE(device.Write("123456789"));
  // The bytes may or may not have arrived at either flush. It makes no difference here, because no
  // line is allowed whatever the count.
  port.PortFlush();
  port.PortFlush();
  EXPECT_TRUE(session.TakeNewLogs().empty());
}

}  // namespace portstest
