#include "ports/ip_stream_abstractor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ports/tests/host_session.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/stepping_clock.h"
#include "tests/support/host_packets.h"
#include "tests/support/tcp_device.h"

namespace portstest {
namespace {

using programrows::Program;
using testsupport::TcpDevice;

constexpr const char* kLoopback = "127.0.0.1";

// The tick count in a "... after N ticks." line, and the line with N
// written as "N"; -1 and the line unchanged when it has none.
std::pair<long, std::string> SplitTicks(const std::string& text) {
  static const std::regex ticks(" after ([0-9]+) ticks\\.$");
  std::smatch match;
  if (!std::regex_search(text, match, ticks)) return {-1, text};
  return {std::stol(match[1].str()), std::regex_replace(text, ticks, " after N ticks.")};
}

// Lines with their tick counts replaced, checking each count against
// [at_least, below).
std::vector<LogLine> WithTicksChecked(const std::vector<LogLine>& lines, long at_least, long below) {
  std::vector<LogLine> out;
  for (const auto& line : lines) {
    const auto [count, text] = SplitTicks(line.text);
    if (count >= 0) {
      EXPECT_GE(count, at_least) << line.text;
      EXPECT_LT(count, below) << line.text;
    }
    out.push_back({line.level, text});
  }
  return out;
}

TEST(IPStreamAbstractorTest, CarriesEveryByteValueUnchangedBothWays) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(port.PortOpen());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteValueCarriedBothWays(port, device, receiver));
  EXPECT_FALSE(Globals::DoQuit);
}

struct OpenRow {
  const char* name;
  Program program;
  bool* debug_flag;
  // Expected lines; "PORT" stands for the device's port, N for tick counts.
  std::vector<LogLine> lines;
};

void PrintTo(const OpenRow& row, std::ostream* os) { *os << row.name; }

std::vector<LogLine> WithPort(std::vector<LogLine> lines, int port) {
  for (auto& line : lines) line.text = std::regex_replace(line.text, std::regex("PORT"), std::to_string(port));
  return lines;
}

class IPStreamOpenTest : public testing::TestWithParam<OpenRow> {};

TEST_P(IPStreamOpenTest, LogsWhatTheProgramLogsOnConnecting) {
  const OpenRow& row = GetParam();
  HostSession session(row.program);
  ASSERT_TRUE(session.Ready());
  if (row.debug_flag) *row.debug_flag = true;
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());

  EXPECT_TRUE(port.IsConnected());
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), 0, 600), WithPort(row.lines, device.Port()));
}

const LogLine kPortIsOpen{2, "port is open"};

INSTANTIATE_TEST_SUITE_P(
    Programs, IPStreamOpenTest,
    testing::Values(
        OpenRow{"Thermostat", Program::ThermoLine, nullptr, {kPortIsOpen}},
        OpenRow{"ThermostatDebug",
                Program::ThermoLine,
                &Globals::DebugMode,
                {{4, "qTherm opening IP connection, polling and waiting..."},
                 {4, "qTherm Device connection event. "},
                 {4, "qTherm Connection is open after N ticks."},
                 kPortIsOpen}},
        OpenRow{"Board", Program::BoardLine, nullptr, {kPortIsOpen}},
        OpenRow{"TagReader", Program::TagReader, nullptr, {}},
        OpenRow{"RangeFinder", Program::RangeFinder, nullptr, {{4, "theAddress=(127.0.0.1)"}, {4, "theport = (PORT)"}}},
        OpenRow{"RangeFinderDebug",
                Program::RangeFinder,
                &CommandSupportModule::DebugMode,
                {{4, "theAddress=(127.0.0.1)"},
                 {4, "theport = (PORT)"},
                 {4, "MaxSonar opening IP connection, polling and waiting..."},
                 {4, "MaxSonar IP Device connection event. "},
                 {4, "MaxSonar Connection is open after N ticks."}}},
        OpenRow{"MeterDebug", Program::MeterLine, &CommandSupportModule::DebugMode, {}},
        OpenRow{"ShadeDebug",
                Program::ShadeLine,
                &Globals::DebugMode,
                {{4, "somfy opening IP connection, polling and waiting..."},
                 {4, "somfy Device connection event. "},
                 {4, "somfy Connection is open after N ticks."}}}),
    [](const testing::TestParamInfo<OpenRow>& info) { return info.param.name; });

struct RefusedRow {
  const char* name;
  Program program;
  bool* debug_flag;
  int wait_ticks;
  std::vector<LogLine> lines;  // "PORT" and N as above
};

void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class IPStreamRefusedTest : public testing::TestWithParam<RefusedRow> {};

// Ticks that the clock of the tests below may run past a wait: twenty
// readings of five seconds.
constexpr long kReadingsOfSlack = 20 * 5 * 60;

// The clock moves five seconds at every reading, so the whole wait passes in
// a few turns of its loop (at least one: the loop reads the clock twice a
// turn, and more often when events come).
TEST_P(IPStreamRefusedTest, WaitsTheWholeWaitThenGivesUp) {
  const RefusedRow& row = GetParam();
  HostSession session(row.program);
  ASSERT_TRUE(session.Ready());
  if (row.debug_flag) *row.debug_flag = true;
  TcpDevice nobody(TcpDevice::Mode::kRefuse);
  std::optional<cIPStreamAbstractor> port;
  {
    SteppingClock clock(std::chrono::seconds(5));
    port.emplace(kLoopback, nobody.Port());
  }

  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->InitialFlush);
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), row.wait_ticks, row.wait_ticks + kReadingsOfSlack),
            WithPort(row.lines, nobody.Port()));
  RecordingReceiver receiver;
  ExpectPortDoesNothing(*port, receiver);
  EXPECT_TRUE(session.TakeNewLogs().empty());
}

LogLine Failure(int level) { return {level, "IP Open  to 127.0.0.1:PORT failed."}; }

INSTANTIATE_TEST_SUITE_P(
    Programs, IPStreamRefusedTest,
    testing::Values(RefusedRow{"Thermostat", Program::ThermoLine, nullptr, 600, {Failure(4)}},
                    RefusedRow{"ThermostatDebug",
                               Program::ThermoLine,
                               &Globals::DebugMode,
                               600,
                               {{4, "qTherm opening IP connection, polling and waiting..."},
                                {4, "qTherm Connection failed to open after N ticks."},
                                Failure(4)}},
                    RefusedRow{"BoardDebug",
                               Program::BoardLine,
                               &Globals::DebugMode,
                               600,
                               {{4, "arduino opening IP connection, polling and waiting..."},
                                {4, "arduino Connection failed to open after N ticks."},
                                Failure(4)}},
                    RefusedRow{"TagReaderDebug",
                               Program::TagReader,
                               &Globals::DebugMode,
                               5400,
                               {{4, "RFID opening IP connection, polling and waiting..."},
                                {4, "RFID Connection failed to open after N ticks."},
                                Failure(2)}},
                    RefusedRow{"RangeFinderDebug",
                               Program::RangeFinder,
                               &CommandSupportModule::DebugMode,
                               5400,
                               {{4, "theAddress=(127.0.0.1)"},
                                {4, "theport = (PORT)"},
                                {4, "MaxSonar opening IP connection, polling and waiting..."},
                                {4, "MaxSonar Connection failed to open after N ticks."},
                                Failure(2)}},
                    RefusedRow{"MeterDebug", Program::MeterLine, &CommandSupportModule::DebugMode, 5400, {Failure(2)}},
                    RefusedRow{"ShadeDebug",
                               Program::ShadeLine,
                               &Globals::DebugMode,
                               600,
                               {{4, "somfy opening IP connection, polling and waiting..."},
                                {4, "somfy Connection failed to open after N ticks."},
                                Failure(2)}}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

TEST(IPStreamAbstractorTest, HostCommandsAreHandledDuringTheWaitWithoutCuttingItShort) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice nobody(TcpDevice::Mode::kRefuse);
  // Debug on, then quit: both can only be read by the wait's event loop.
  // The host's "Q" reaches the dispatcher as "P".
  ASSERT_TRUE(session.Host().Send(testsupport::EncodeCcm('D') + testsupport::EncodeCcm('Q')));
  {
    SteppingClock clock(std::chrono::seconds(5));
    cIPStreamAbstractor port(kLoopback, nobody.Port());
  }
  EXPECT_EQ(WithTicksChecked(session.TakeNewLogs(), 600, 600 + kReadingsOfSlack),
            WithPort({{4, "DEBUG MODE ON"},
                      {2, "The qTherm pnx has been asked to quit. (2)"},
                      {4, "qTherm Connection failed to open after N ticks."},
                      Failure(4)},
                     nobody.Port()));
}

TEST(IPStreamAbstractorTest, AConnectionMadeAfterTheWaitDeliversNothing) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  std::optional<cIPStreamAbstractor> port;
  {
    // The wait is over at its first test, before the connection completes.
    SteppingClock clock(std::chrono::hours(1));
    port.emplace(kLoopback, device.Port());
  }
  ASSERT_TRUE(Globals::DoQuit);
  RecordingReceiver receiver;
  port->PortSetParent(&receiver);

  ASSERT_TRUE(device.Accept());
  EXPECT_TRUE(device.WaitForPeerClosed()) << "the port closed its socket";
  device.Write("too late");
  for (int i = 0; i < 10; ++i) rt::DoEvents(10);
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->InitialFlush);
  EXPECT_EQ(receiver.received, "");
  EXPECT_TRUE(receiver.errors.empty());
}

struct FirstChunkRow {
  const char* name;
  Program program;
  std::string first;
  bool delivered;
};

void PrintTo(const FirstChunkRow& row, std::ostream* os) { *os << row.name; }

class FirstChunkTest : public testing::TestWithParam<FirstChunkRow> {};

TEST_P(FirstChunkTest, LongFirstChunksAreDroppedWhereTheProgramSaysSo) {
  const FirstChunkRow& row = GetParam();
  HostSession session(row.program);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  ASSERT_TRUE(device.Write(row.first));
  // The first chunk must be read on its own before the next is sent.
  ASSERT_TRUE(PumpUntil([&] { return !port.InitialFlush || !receiver.received.empty(); }));
  ASSERT_TRUE(device.Write("later"));
  ASSERT_TRUE(PumpUntil([&] { return receiver.received.ends_with("later"); }));
  EXPECT_EQ(receiver.received, row.delivered ? row.first + "later" : "later");
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstChunkTest,
                         testing::Values(FirstChunkRow{"TagReaderDropsTwelve", Program::TagReader, "0415ABCDEF\r\n",
                                                       false},
                                         FirstChunkRow{"TagReaderDropsSix", Program::TagReader, "123456", false},
                                         FirstChunkRow{"TagReaderKeepsFive", Program::TagReader, "12345", true},
                                         FirstChunkRow{"RangeFinderDropsSix", Program::RangeFinder, "R0123\r", false},
                                         FirstChunkRow{"RangeFinderKeepsOne", Program::RangeFinder, "R", true},
                                         FirstChunkRow{"ThermostatKeepsAll", Program::ThermoLine, "TEMP=21.5\r", true},
                                         FirstChunkRow{"MeterKeepsAll", Program::MeterLine, "123456789", true}),
                         [](const testing::TestParamInfo<FirstChunkRow>& info) { return info.param.name; });

TEST(IPStreamAbstractorTest, ADroppedFirstChunkIsLoggedInDebugMode) {
  HostSession session(Program::RangeFinder);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  session.TakeNewLogs();
  CommandSupportModule::DebugMode = true;

  ASSERT_TRUE(device.Write("R0123\rR0124\r"));
  ASSERT_TRUE(PumpUntil([&] { return !port.InitialFlush; }));
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, "flushing  IP buffer of 12 bytes."}}));
}

TEST(IPStreamAbstractorTest, ADeviceThatClosesRaisesPortErrorOnce) {
  HostSession session(Program::BoardLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  device.CloseClient();
  ASSERT_NO_FATAL_FAILURE(ExpectTheLossRaisedOnce(port, receiver, rt::TcpSocket::kLostConnection));
  EXPECT_FALSE(port.IsConnected());
  EXPECT_FALSE(port.PortOpen()) << "nothing reconnects";
}

TEST(IPStreamAbstractorTest, CloseKeepsTheReceiverAndClearDropsIt) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  RecordingReceiver receiver;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  port.PortSetParent(&receiver);

  port.PortClose();
  EXPECT_TRUE(device.WaitForPeerClosed());
  EXPECT_EQ(port.Parent, &receiver);
  port.PortClear();
  EXPECT_EQ(port.Parent, nullptr);
  EXPECT_TRUE(receiver.errors.empty()) << "closing is no error";
}

TEST(IPStreamAbstractorTest, FlushDiscardsWaitingBytesAndCountsThemInDebugMode) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  session.TakeNewLogs();
  Globals::DebugMode = true;

  port.PortFlush();
  EXPECT_EQ(session.TakeNewLogs(), (std::vector<LogLine>{{4, "port flush reads 0 bytes."}}));

  // Flushed without a turn of the event loop, until all twelve have gone.
  ASSERT_TRUE(device.Write("twelve bytes"));
  long flushed = 0;
  testsupport::Deadline deadline(5s);
  while (flushed < 12 && !deadline.Passed()) {
    port.PortFlush();
    for (const auto& line : session.TakeNewLogs()) {
      long count = 0;
      ASSERT_EQ(std::sscanf(line.text.c_str(), "port flush reads %ld bytes.", &count), 1) << line.text;
      flushed += count;
    }
  }
  EXPECT_EQ(flushed, 12);
  ASSERT_TRUE(device.Write("next"));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  EXPECT_EQ(receiver.received, "next");
}

TEST(IPStreamAbstractorTest, TheMetersFlushIsSilent) {
  HostSession session(Program::MeterLine);
  ASSERT_TRUE(session.Ready());
  TcpDevice device;
  cIPStreamAbstractor port(kLoopback, device.Port());
  ASSERT_TRUE(device.Accept());
  session.TakeNewLogs();
  Globals::DebugMode = true;
  CommandSupportModule::DebugMode = true;
  ASSERT_TRUE(device.Write("123456789"));
  port.PortFlush();
  port.PortFlush();
  EXPECT_TRUE(session.TakeNewLogs().empty());
}

}  // namespace
}  // namespace portstest
