/*
 * Runs the TCP device port against a fake device on the loopback address, from connecting through
 * traffic and flushing to loss and closing. A HostSession comes first in each test because it puts
 * the port row in place, and the port's constructor connects, waits and logs by that row. Some
 * tests are written out here. The instantiations only supply rows for shared check bodies, each
 * pairing a port row with the log lines or bytes it must produce. Log comparisons are exact, so a
 * test that looks at later lines first takes away those from opening.
 */
#include "ports/ip_stream_abstractor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hostlink/globals.h"
#include "ports/tests/host_session.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/stepping_clock.h"
#include "ports/tests/test_port_row.h"
#include "ports/tests/tick_lines.h"
#include "tests/support/host_packets.h"
#include "tests/support/tcp_device.h"

namespace portstest {
namespace {

using testsupport::TcpDevice;

constexpr const char* kLoopback = "127.0.0.1";

TEST(IPStreamAbstractorTest, CarriesEveryByteValueUnchangedBothWays) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  // The constructor does the connecting and returns only when the wait is over. It can succeed
  // before Accept is called because the system completes a TCP handshake for a listening socket on
  // its own.
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(port.PortOpen());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteValueCarriedBothWays(port, device, receiver));
  // The quit flag is how a failed opening shows itself, so a port that opened and carried traffic
  // must leave it unset.
  EXPECT_FALSE(Globals::DoQuit);
}

const hostlink::HostLinkProfile kTestHostRow = hostlink_test::TestRow();
// Naming a connection event line is what makes a port react to the connection event. This row sets
// nothing else, so it also serves below as the reacting port that keeps a long first chunk.
const ports::PortProfile kReacting = TestPortRow({.network = {.connectionEventLine = "testport connection event"}});

// Each case gives a port row, a host row, a flag to raise before opening (or nullptr) and the
// complete list of lines in order. The debug lines need the flag, while the address lines appear
// with or without it and come first. The open line depends on neither: its level comes from
// openLineLevel, and std::nullopt removes it. The connection event line is expected only together
// with debug mode, which is why "PortIsOpen" lists one line although its row names an event line.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkOpenCheck,
    testing::Values(
        NetworkOpenCase{"PortIsOpen", kReacting, kTestHostRow, nullptr, {kPortIsOpen}},
        NetworkOpenCase{"InDebugMode",
                        kReacting,
                        kTestHostRow,
                        &Globals::DebugMode,
                        {{4, "testport opening IP connection, polling and waiting..."},
                         {4, "testport connection event"},
                         {4, "testport Connection is open after N ticks."},
                         kPortIsOpen}},
        NetworkOpenCase{"OpenLineAtItsLevel",
                        TestPortRow({.network = {.openLineLevel = 3}}),
                        kTestHostRow,
                        nullptr,
                        {{3, "port is open"}}},
        NetworkOpenCase{
            "NoOpenLine", TestPortRow({.network = {.openLineLevel = std::nullopt}}), kTestHostRow, nullptr, {}},
        NetworkOpenCase{"AddressLinesWhateverTheFlag",
                        TestPortRow({.network = {.logsAddressLines = true, .openLineLevel = std::nullopt}}),
                        kTestHostRow,
                        nullptr,
                        {{4, "theAddress=(127.0.0.1)"}, {4, "theport = (PORT)"}}},
        NetworkOpenCase{"AddressLinesBeforeTheDebugLines",
                        TestPortRow({.network = {.logsAddressLines = true,
                                                 .connectionEventLine = "testport connection event",
                                                 .openLineLevel = std::nullopt}}),
                        kTestHostRow,
                        &Globals::DebugMode,
                        {{4, "theAddress=(127.0.0.1)"},
                         {4, "theport = (PORT)"},
                         {4, "testport opening IP connection, polling and waiting..."},
                         {4, "testport connection event"},
                         {4, "testport Connection is open after N ticks."}}},
        NetworkOpenCase{"WithoutDebugLines",
                        TestPortRow({.network = {.logsOpenDebugLines = false, .openLineLevel = std::nullopt}}),
                        kTestHostRow,
                        &Globals::DebugMode,
                        {}}),
    CaseName());

// The number in each case is the wait in ticks and must agree with the row's openWaitTicks: 600
// where the row leaves it alone, 5400 where it is set. The failure line is logged with or without
// debug mode, at the row's failureLevel, so setting that to 2 changes OpenFailure(4) to
// OpenFailure(2). Turning off logsOpenDebugLines removes the opening and tick lines but not the
// failure line.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkRefusedCheck,
    testing::Values(NetworkRefusedCase{"FailureLine", TestPortRow(), kTestHostRow, nullptr, 600, {OpenFailure(4)}},
                    NetworkRefusedCase{"InDebugMode",
                                       TestPortRow(),
                                       kTestHostRow,
                                       &Globals::DebugMode,
                                       600,
                                       {{4, "testport opening IP connection, polling and waiting..."},
                                        {4, "testport Connection failed to open after N ticks."},
                                        OpenFailure(4)}},
                    NetworkRefusedCase{"LongerWaitAndFailureLevel",
                                       TestPortRow({.network = {.openWaitTicks = 5400, .failureLevel = 2}}),
                                       kTestHostRow,
                                       &Globals::DebugMode,
                                       5400,
                                       {{4, "testport opening IP connection, polling and waiting..."},
                                        {4, "testport Connection failed to open after N ticks."},
                                        OpenFailure(2)}},
                    NetworkRefusedCase{"AddressLinesFirst",
                                       TestPortRow({.network = {.logsAddressLines = true}}),
                                       kTestHostRow,
                                       &Globals::DebugMode,
                                       600,
                                       {{4, "theAddress=(127.0.0.1)"},
                                        {4, "theport = (PORT)"},
                                        {4, "testport opening IP connection, polling and waiting..."},
                                        {4, "testport Connection failed to open after N ticks."},
                                        OpenFailure(4)}},
                    NetworkRefusedCase{"WithoutDebugLines",
                                       TestPortRow({.network = {.openWaitTicks = 5400, .logsOpenDebugLines = false}}),
                                       kTestHostRow,
                                       &Globals::DebugMode,
                                       5400,
                                       {OpenFailure(4)}}),
    CaseName());

TEST(IPStreamAbstractorTest, HostCommandsAreHandledDuringTheWaitWithoutCuttingItShort) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  // Nothing accepts here, so the wait can end only by running out. That leaves it long enough to
  // read both commands.
  TcpDevice nobody(TcpDevice::Mode::kRefuse);
  // Debug on, then quit: both can only be read by the wait's event loop.
  // The host's "Q" reaches the dispatcher as "P".
  ASSERT_TRUE(session.Host().Send(testsupport::EncodeCcm('D') + testsupport::EncodeCcm('Q')));
  {
    // The clock is declared before the port so that it is already stepping when the constructor
    // starts to wait.
    SteppingClock clock(std::chrono::seconds(5));
    cIPStreamAbstractor port(kLoopback, nobody.Port());
  }
  // The "opening IP connection" line is absent because debug mode was still off when the wait
  // began, while the tick line at the end shows that "D" had taken effect by then. A count of at
  // least 600 proves that the quit request did not shorten the wait.
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), 600, 600 + kReadingsOfSlack),
            WithPort({{4, "DEBUG MODE ON"},
                      {2, "test asked to quit (P)"},
                      {4, "testport Connection failed to open after N ticks."},
                      OpenFailure(4)},
                     nobody.Port()));
}

TEST(IPStreamAbstractorTest, AConnectionMadeAfterTheWaitDeliversNothing) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  // The optional lets the port be built while the stepping clock is in force and still be used
  // after that clock is gone.
  std::optional<cIPStreamAbstractor> port;
  {
    // The wait is over at its first test, before the connection completes.
    SteppingClock clock(std::chrono::hours(1));
    port.emplace(kLoopback, device.Port());
  }
  ASSERT_TRUE(Globals::DoQuit);
  RecordingReceiver receiver;
  port->PortSetParent(&receiver);

  // The device can still accept, since the handshake was finished by the system even though the
  // port had given up. Seeing the peer close then shows that the port did not keep a half-used
  // socket.
  ASSERT_TRUE(device.Accept());
  EXPECT_TRUE(device.WaitForPeerClosed()) << "the port closed its socket";
  device.Write("too late");
  // These turns of the event loop give a late connection or late bytes the chance to show up.
  // Without them the checks below would pass simply because nothing had been processed.
  for (int i = 0; i < 10; ++i) rt::DoEvents(10);
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->InitialFlush);
  EXPECT_EQ(receiver.received, "");
  EXPECT_TRUE(receiver.errors.empty());
}

// The cases below fix the limit between five and six bytes: "12345" is delivered, "123456" is
// dropped whole. Only the first chunk is affected, and later data always reaches the receiver.
const ports::PortProfile kDropsLongFirstChunk =
    TestPortRow({.network = {.connectionEventLine = "testport connection event", .dropsLongFirstChunk = true}});

// A port drops a long first chunk only when it reacts to the connection event.
INSTANTIATE_TEST_SUITE_P(Rows, FirstChunkCheck,
                         testing::Values(FirstChunkCase{"DropsTwelve", kDropsLongFirstChunk, "0415ABCDEF\r\n", false},
                                         FirstChunkCase{"DropsSix", kDropsLongFirstChunk, "123456", false},
                                         FirstChunkCase{"KeepsFive", kDropsLongFirstChunk, "12345", true},
                                         FirstChunkCase{"KeepsOne", kDropsLongFirstChunk, "R", true},
                                         FirstChunkCase{"KeepsAllWithoutTheSetting", kReacting, "TEMP=21.5\r", true},
                                         FirstChunkCase{"KeepsAllWithoutTheConnectionEvent",
                                                        TestPortRow({.network = {.dropsLongFirstChunk = true}}),
                                                        "123456789", true}),
                         CaseName());

TEST(IPStreamAbstractorTest, ADroppedFirstChunkIsLoggedInDebugMode) {
  HostSession session(kDropsLongFirstChunk, kTestHostRow);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  // Discards the lines logged while opening, so that the final comparison sees the flush line
  // alone. Debug mode is raised only after the port is open for the same reason.
  session.TakeNewLogs();
  Globals::DebugMode = true;

  // Two records of six bytes each, counting the "\r", go out in one write, which gives the 12 in
  // the expected line.
  ASSERT_TRUE(device.Write("R0123\rR0124\r"));
  // No receiver is attached, so InitialFlush turning false is the sign that the first chunk has
  // been dealt with.
  ASSERT_TRUE(PumpUntil([&] { return !port.InitialFlush; }));
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, "flushing  IP buffer of 12 bytes."}}));
}

TEST(IPStreamAbstractorTest, ADeviceThatClosesRaisesPortErrorOnce) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  device.CloseClient();
  // A fatal assertion inside the helper returns only from the helper. The wrapper stops this test
  // as well, before it goes on to query a port in an unexpected state.
  ASSERT_NO_FATAL_FAILURE(ExpectTheLossRaisedOnce(port, receiver, rt::TcpSocket::kLostConnection));
  EXPECT_FALSE(port.IsConnected());
  EXPECT_FALSE(port.PortOpen()) << "nothing reconnects";
}

TEST(IPStreamAbstractorTest, CloseKeepsTheReceiverAndClearDropsIt) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  RecordingReceiver receiver;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  port.PortSetParent(&receiver);

  port.PortClose();
  EXPECT_TRUE(device.WaitForPeerClosed());
  // PortClose ends the connection but leaves Parent pointing at the receiver. Only PortClear lets
  // go of it, so whoever destroys a receiver must not rely on PortClose to detach it.
  EXPECT_EQ(port.Parent, &receiver);
  port.PortClear();
  EXPECT_EQ(port.Parent, nullptr);
  EXPECT_TRUE(receiver.errors.empty()) << "closing is no error";
}

TEST(IPStreamAbstractorTest, FlushDiscardsWaitingBytesAndCountsThemInDebugMode) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  session.TakeNewLogs();
  Globals::DebugMode = true;

  // An empty flush still reports in debug mode, with a count of 0.
  port.PortFlush();
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, "port flush reads 0 bytes."}}));

  // Flushed without a turn of the event loop, until all twelve have gone.
  ASSERT_TRUE(device.Write("twelve bytes"));
  long flushed = 0;
  testsupport::Deadline deadline(5s);
  // Bytes written by the device may not have reached the port yet, so one flush can find none or
  // only some of them. The counts are summed, for instance 0, then 12, until they make up the
  // whole text, and the deadline keeps a lost byte from looping forever.
  while (flushed < 12 && !deadline.Passed()) {
    port.PortFlush();
    for (const auto& line : session.TakeNewLogs()) {
      long count = 0;
      // Every line logged here must be a flush report. Any other text fails to parse and stops the
      // test with that line shown.
      ASSERT_EQ(std::sscanf(line.text.c_str(), "port flush reads %ld bytes.", &count), 1) << line.text;
      flushed += count;
    }
  }
  EXPECT_EQ(flushed, 12);
  // Receiving exactly "next" shows both that no flushed byte was delivered late and that the port
  // still works after flushing.
  ASSERT_TRUE(device.Write("next"));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  EXPECT_EQ(receiver.received, "next");
}

// With FlushReport::Nothing the flush must log no line even in debug mode, unlike the counted
// report tested above.
INSTANTIATE_TEST_SUITE_P(Rows, SilentNetworkFlushCheck,
                         testing::Values(PortRowCase{
                             "", TestPortRow({.network = {.flushReport = ports::FlushReport::Nothing}}), kTestHostRow}),
                         CaseName());

}  // namespace
}  // namespace portstest
