#include "ports/serial_port_abstractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ports/tests/host_session.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/recording_receiver.h"
#include "tests/support/pty_device.h"
#include "tests/support/unique_fd.h"

namespace portstest {
namespace {

using programrows::Program;
using testsupport::PtyDevice;
using testsupport::UniqueFd;

// A second descriptor on the device's terminal. Both share one input queue,
// so it shows whether bytes from the device wait unread.
class InputQueueView {
 public:
  explicit InputQueueView(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  bool Valid() const { return fd_.valid(); }
  bool WaitForInput(int timeout_ms = 5000) {
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }
  bool HasInput() { return WaitForInput(0); }

 private:
  UniqueFd fd_;
};

TEST(SerialPortAbstractorTest, CarriesEveryByteValueUnchangedBothWays) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  ASSERT_TRUE(port.PortOpen());

  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteValueCarriedBothWays(port, device, receiver));
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_TRUE(receiver.errors.empty());
  EXPECT_TRUE(session.LogsContaining("qTherm").empty()) << "a successful open logs nothing";
}

TEST(SerialPortAbstractorTest, PortPollDeliversWhatHasArrived) {
  HostSession session(Program::ShadeLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());

  ASSERT_TRUE(device.Write("U\r"));
  ASSERT_TRUE(queue.WaitForInput());
  port.PortPoll();  // no event-loop turn in between
  EXPECT_EQ(receiver.received, "U\r");
}

struct LineRow {
  const char* name;
  Program program;
  speed_t speed;
};

void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }

class SerialLineSettingsTest : public testing::TestWithParam<LineRow> {};

// Pseudo-terminals keep speed and stop bits (data bits and parity are
// forced, so those are checked on the built settings in the runtime tests).
TEST_P(SerialLineSettingsTest, ReachTheTerminal) {
  HostSession session(GetParam().program);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  ASSERT_TRUE(port.PortOpen());

  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), GetParam().speed);
  EXPECT_EQ(::cfgetispeed(&seen), GetParam().speed);
  EXPECT_FALSE(seen.c_cflag & CSTOPB) << "one stop bit";
  EXPECT_FALSE(seen.c_cflag & CRTSCTS);
  EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(seen.c_oflag & OPOST);
}

INSTANTIATE_TEST_SUITE_P(Programs, SerialLineSettingsTest,
                         testing::Values(LineRow{"Thermostat", Program::ThermoLine, B9600},
                                         LineRow{"Detector", Program::DetectorLink, B38400},
                                         LineRow{"Board", Program::BoardLine, B9600},
                                         LineRow{"TagReader", Program::TagReader, B9600},
                                         LineRow{"RangeFinder", Program::RangeFinder, B9600},
                                         LineRow{"Meter", Program::MeterLine, B4800},
                                         LineRow{"Shade", Program::ShadeLine, B9600}),
                         [](const testing::TestParamInfo<LineRow>& info) { return info.param.name; });

TEST(SerialPortAbstractorTest, ADriverMayChooseItsOwnRateAndStopBits) {
  HostSession session(Program::TagReader);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  auto settings = ports::ActivePortProfile().serial;
  settings.rateIndex = 4;  // 2400 baud, as for one kind of tag reader
  settings.stopBits = 2;
  testing::internal::CaptureStdout();
  cSerialPortAbstractor port(device.SlavePath(), settings);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(port.PortOpen());

  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), static_cast<speed_t>(B2400));
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_EQ(printed, "RFID opened port!\r\n");
}

TEST(SerialPortAbstractorTest, AMissingPortIsReportedOnceAndEndsTheDriver) {
  const std::vector<std::string> names{
      "no-such-port-pnx", "/dev/no-such-port-pnx", "", "../dev/null", "/dev/null", "/tmp"};
  for (const auto& name : names) {
    SCOPED_TRACE("port name \"" + name + "\"");
    HostSession session(Program::ThermoLine);
    ASSERT_TRUE(session.Ready());
    cSerialPortAbstractor port(name);

    EXPECT_TRUE(Globals::DoQuit);
    EXPECT_FALSE(port.IsOpen());
    const auto lines = session.LogsContaining("qTherm: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), (LogLine{4, "qTherm: unable to find a serial port named: " + name}));
    RecordingReceiver receiver;
    ExpectPortDoesNothing(port, receiver);
  }
}

TEST(SerialPortAbstractorTest, FailureLinesCarryTheProgramsName) {
  const std::vector<std::pair<Program, std::string>> programs{
      {Program::DetectorLink, "Rosim: "},   {Program::BoardLine, "arduino: "},    {Program::TagReader, "RFID: "},
      {Program::RangeFinder, "MaxSonar: "}, {Program::MeterLine, "Multimeter: "}, {Program::ShadeLine, "somfy: "},
  };
  for (const auto& [program, prefix] : programs) {
    SCOPED_TRACE(prefix);
    HostSession session(program);
    ASSERT_TRUE(session.Ready());
    cSerialPortAbstractor port("no-such-port-pnx");
    EXPECT_EQ(session.LogsContaining("unable"),
              (std::vector<LogLine>{{4, prefix + "unable to find a serial port named: no-such-port-pnx"}}));
  }
}

TEST(SerialPortAbstractorTest, APortThatCannotBeSetUpIsReportedAsNotOpened) {
  HostSession session(Program::BoardLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  auto settings = ports::ActivePortProfile().serial;
  settings.rateIndex = 16;  // outside the rate list
  cSerialPortAbstractor port(device.SlavePath(), settings);

  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_FALSE(port.PortOpen());
  EXPECT_EQ(session.LogsContaining("unable"),
            (std::vector<LogLine>{{4, "arduino: unable to open the port named: " + device.SlavePath()}}));
  RecordingReceiver receiver;
  ExpectPortDoesNothing(port, receiver);
  EXPECT_EQ(device.Received(), "");
}

// A name on the command line that is an ordinary file must not even be
// opened: watched with inotify, which reports every open.
TEST(SerialPortAbstractorTest, AnOrdinaryFileIsNeitherOpenedNorChanged) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  char path[] = "/tmp/pnx-not-a-port-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  const std::string content = "precious data\n";
  ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(file);
  struct stat before {};
  ASSERT_EQ(::stat(path, &before), 0);

  UniqueFd watcher(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watcher.valid());
  ASSERT_GE(::inotify_add_watch(watcher.get(), path, IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE), 0);

  {
    cSerialPortAbstractor port(path);
    EXPECT_TRUE(Globals::DoQuit);
    port.PortSendData("overwrite?");
    port.PortFlush();
    port.PortClose();
  }

  char events[4096];
  EXPECT_LT(::read(watcher.get(), events, sizeof events), 0) << "the file was opened or changed";
  struct stat after {};
  ASSERT_EQ(::stat(path, &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::ifstream in(path);
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), content);
  EXPECT_EQ(session.LogsContaining("qTherm: "),
            (std::vector<LogLine>{{4, std::string("qTherm: unable to find a serial port named: ") + path}}));
  ::unlink(path);
}

TEST(SerialPortAbstractorTest, BytesBeforeAReceiverIsSetAreDropped) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());

  ASSERT_TRUE(device.Write("early"));
  ASSERT_TRUE(queue.WaitForInput());
  ASSERT_TRUE(PumpUntil([&] { return !queue.HasInput(); })) << "the port reads them all the same";

  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  ASSERT_TRUE(device.Write("late"));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  EXPECT_EQ(receiver.received, "late");
}

TEST(SerialPortAbstractorTest, CloseKeepsTheReceiverAndClearDropsIt) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  RecordingReceiver receiver;

  cSerialPortAbstractor closed(device.SlavePath());
  closed.PortSetParent(&receiver);
  closed.PortClose();
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.Parent, &receiver);
  EXPECT_FALSE(closed.PortOpen()) << "a closed port stays closed";

  cSerialPortAbstractor cleared(device.SlavePath());
  cleared.PortSetParent(&receiver);
  cleared.PortClear();
  EXPECT_FALSE(cleared.IsOpen());
  EXPECT_EQ(cleared.Parent, nullptr);

  ASSERT_TRUE(device.Write("nobody listens"));
  for (int i = 0; i < 5; ++i) rt::DoEvents(10);
  EXPECT_EQ(receiver.received, "");
  EXPECT_TRUE(receiver.errors.empty());
}

TEST(SerialPortAbstractorTest, ADeviceThatGoesAwayRaisesPortErrorOnce) {
  HostSession session(Program::ThermoLine);
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);

  device.Hangup();
  ASSERT_NO_FATAL_FAILURE(ExpectTheLossRaisedOnce(port, receiver, rt::SerialPort::kDeviceGone));
  EXPECT_FALSE(port.IsOpen()) << "no longer watched";
  EXPECT_FALSE(Globals::DoQuit) << "what to do is the receiver's choice";
}

struct FlushRow {
  const char* name;
  Program program;
  bool* debug_flag;
  std::string waiting;
  std::optional<std::string> line;
};

void PrintTo(const FlushRow& row, std::ostream* os) { *os << row.name; }

class SerialFlushTest : public testing::TestWithParam<FlushRow> {};

TEST_P(SerialFlushTest, DiscardsWhatWaitsAndReportsItInDebugMode) {
  const FlushRow& row = GetParam();
  HostSession session(row.program);
  ASSERT_TRUE(session.Ready());
  if (row.debug_flag) *row.debug_flag = true;
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());
  if (!row.waiting.empty()) {
    ASSERT_TRUE(device.Write(row.waiting));
    ASSERT_TRUE(queue.WaitForInput());
  }

  port.PortFlush();
  ASSERT_TRUE(device.Write("next"));
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  EXPECT_EQ(receiver.received, "next");
  const auto lines = session.LogsContaining("port flush");
  if (row.line) {
    EXPECT_EQ(lines, (std::vector<LogLine>{{4, *row.line}}));
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialFlushTest,
    testing::Values(
        FlushRow{"CountInDebugMode", Program::ThermoLine, &Globals::DebugMode, "twelve bytes",
                 "port flush reads 12 bytes."},
        FlushRow{"EmptyInDebugMode", Program::ThermoLine, &Globals::DebugMode, "", "port flush empty"},
        FlushRow{"SilentOutsideDebugMode", Program::ThermoLine, nullptr, "twelve bytes", std::nullopt},
        FlushRow{"MeterShowsTheBytes", Program::MeterLine, &CommandSupportModule::DebugMode, "AB\rCD",
                 "port flush reads (AB/13CD)"},
        FlushRow{"MeterEmpty", Program::MeterLine, &CommandSupportModule::DebugMode, "", "port flush empty"},
        FlushRow{"RangeFinderReadsItsOwnFlag", Program::RangeFinder, &CommandSupportModule::DebugMode, "R123\r",
                 "port flush reads 5 bytes."},
        FlushRow{"RangeFinderIgnoresTheGlobalFlag", Program::RangeFinder, &Globals::DebugMode, "R123\r", std::nullopt}),
    [](const testing::TestParamInfo<FlushRow>& info) { return info.param.name; });

}  // namespace
}  // namespace portstest
