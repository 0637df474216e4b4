// The serial port with rows of the tests' own: line settings, bytes both
// ways, flushing, and every way a port can fail to open or lose its device.
#include "ports/serial_port_abstractor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/globals.h"
#include "ports/tests/host_session.h"
#include "ports/tests/input_queue_view.h"
#include "ports/tests/port_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/test_port_row.h"
#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/pty_device.h"
#include "tests/support/unique_fd.h"

namespace portstest {
namespace {

using testsupport::PtyDevice;
using testsupport::UniqueFd;

TEST(SerialPortAbstractorTest, CarriesEveryByteValueUnchangedBothWays) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  ASSERT_TRUE(port.PortOpen());

  // A fatal failure inside the helper only returns from the helper; this macro makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteValueCarriedBothWays(port, device, receiver));
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_TRUE(receiver.errors.empty());
  EXPECT_TRUE(session.LogsContaining("testport").empty()) << "a successful open logs nothing";
}

TEST(SerialPortAbstractorTest, PortPollDeliversWhatHasArrived) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());

  ASSERT_TRUE(device.Write("U\r"));
  // The bytes must already be in the terminal's input queue, or the poll below could run before
  // they arrive and find nothing.
  ASSERT_TRUE(queue.WaitForInput());
  port.PortPoll();  // no event-loop turn in between
  EXPECT_EQ(receiver.received, "U\r");
}

// The rows' line settings reach the terminal: the rate list's first, middle
// and last rates that a pseudo-terminal keeps.
INSTANTIATE_TEST_SUITE_P(
    Rows, SerialLineSettingsCheck,
    testing::Values(LineSettingsCase{"Rate9600", TestPortRow(), B9600},
                    LineSettingsCase{"Rate38400", TestPortRow({.serial = {.rateIndex = 12}}), B38400},
                    LineSettingsCase{"Rate4800", TestPortRow({.serial = {.rateIndex = 6}}), B4800}),
    CaseName());

TEST(SerialPortAbstractorTest, ADriverMayChooseItsOwnRateAndStopBits) {
  HostSession session(TestPortRow({.serial = {.openedLine = "testport opened\r"}}));
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  // The active profile is the session's row, so the session has to exist before this copy is
  // taken; only the rate and stop bits are then changed.
  auto settings = ports::ActivePortProfile().serial;
  settings.rateIndex = 4;  // 2400 baud
  settings.stopBits = 2;
  // The capture spans the constructor alone, so the opened line has to be printed during
  // construction, before PortOpen is called.
  testing::internal::CaptureStdout();
  cSerialPortAbstractor port(device.SlavePath(), settings);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(port.PortOpen());

  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), static_cast<speed_t>(B2400));
  // CSTOPB set means two stop bits; clear would mean one.
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_EQ(printed, "testport opened\r\n") << "the row's opened line, printed once the port is open";
}

TEST(SerialPortAbstractorTest, AMissingPortIsReportedOnceAndEndsTheDriver) {
  // The names cover a bare name, a full path and an empty name that match nothing, then things
  // that exist but are no serial line: a null device reached two ways and a directory. All six
  // must give the same "unable to find" line.
  const std::vector<std::string> names{
      "no-such-port-pnx", "/dev/no-such-port-pnx", "", "../dev/null", "/dev/null", "/tmp"};
  for (const auto& name : names) {
    SCOPED_TRACE("port name \"" + name + "\"");
    // A new session for each name keeps one round's log lines out of the count of exactly one
    // expected in the next.
    HostSession session(TestPortRow());
    ASSERT_TRUE(session.Ready());
    cSerialPortAbstractor port(name);

    EXPECT_TRUE(Globals::DoQuit);
    EXPECT_FALSE(port.IsOpen());
    const auto lines = session.LogsContaining("testport: ");
    // This has to be fatal, because front() on an empty vector below is undefined.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), (LogLine{4, "testport: unable to find a serial port named: " + name}));
    RecordingReceiver receiver;
    ExpectPortDoesNothing(port, receiver);
  }
}

// TestPortRow fills in only empty texts, so "dev7: " stays while the program name becomes
// "testport"; the case therefore shows that the line is headed by the serial setting and not by
// the program name.
INSTANTIATE_TEST_SUITE_P(Rows, SerialFailureCheck,
                         testing::Values(SerialFailureCase{
                             "OwnPrefix", TestPortRow({.serial = {.failurePrefix = "dev7: "}}), "dev7: "}),
                         CaseName());

TEST(SerialPortAbstractorTest, APortThatCannotBeSetUpIsReportedAsNotOpened) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  auto settings = ports::ActivePortProfile().serial;
  settings.rateIndex = 16;  // outside the rate list
  // The pseudo-terminal exists, so the name is found and the failure comes from the settings. That
  // is why the line expected below says "unable to open the port" and not "unable to find a serial
  // port".
  cSerialPortAbstractor port(device.SlavePath(), settings);

  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_FALSE(port.PortOpen());
  // Searching for "unable" matches both failure texts, so a list of one line also proves that the
  // "unable to find" line was not logged.
  EXPECT_EQ(session.LogsContaining("unable"),
            (std::vector<LogLine>{{4, "testport: unable to open the port named: " + device.SlavePath()}}));
  RecordingReceiver receiver;
  ExpectPortDoesNothing(port, receiver);
  EXPECT_EQ(device.Received(), "");
}

// A name on the command line that is an ordinary file must not even be
// opened: watched with inotify, which reports every open.
TEST(SerialPortAbstractorTest, AnOrdinaryFileIsNeitherOpenedNorChanged) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  // mkstemp replaces the six X's in place, so this must be a writable array; afterwards it holds
  // the real name of the file.
  char path[] = "/tmp/pnx-not-a-port-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  const std::string content = "precious data\n";
  ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(file);
  struct stat before {};
  ASSERT_EQ(::stat(path, &before), 0);

  // Non-blocking, so that the read further down returns at once when there is no event instead of
  // waiting for one.
  UniqueFd watcher(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watcher.valid());
  // The watch starts after the test's own write and close, which would otherwise count as changes.
  // IN_OPEN reports even an open that only reads.
  ASSERT_GE(::inotify_add_watch(watcher.get(), path, IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE), 0);

  {
    // The port lives in a block of its own, so whatever its destructor does to the file also
    // happens before the events are read.
    cSerialPortAbstractor port(path);
    EXPECT_TRUE(Globals::DoQuit);
    port.PortSendData("overwrite?");
    port.PortFlush();
    port.PortClose();
  }

  char events[4096];
  // With no event queued the non-blocking read fails with -1, while a single event would give a
  // positive count. This check must come before the ifstream below, whose own open would be
  // reported too.
  EXPECT_LT(::read(watcher.get(), events, sizeof events), 0) << "the file was opened or changed";
  struct stat after {};
  ASSERT_EQ(::stat(path, &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::ifstream in(path);
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), content);
  // Two lines in all: the failed search from the constructor and the refused write, where
  // "overwrite?" is the line of 10 bytes. The flush and the close of a port that never opened add
  // nothing.
  EXPECT_EQ(session.LogsContaining("testport: "),
            (std::vector<LogLine>{
                {4, std::string("testport: unable to find a serial port named: ") + path},
                {4, "testport: serial write refused: the device link is closed; this line of 10 bytes is not carried out"}}));
  ::unlink(path);
}

TEST(SerialPortAbstractorTest, BytesBeforeAReceiverIsSetAreDropped) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  InputQueueView queue(device.SlavePath());
  ASSERT_TRUE(queue.Valid());

  ASSERT_TRUE(device.Write("early"));
  ASSERT_TRUE(queue.WaitForInput());
  // The receiver may be set only once the queue is empty; otherwise "early" could still be unread
  // and would rightly be delivered to it.
  ASSERT_TRUE(PumpUntil([&] { return !queue.HasInput(); })) << "the port reads them all the same";

  RecordingReceiver receiver;
  port.PortSetParent(&receiver);
  ASSERT_TRUE(device.Write("late"));
  // Four is the length of "late". Had the port kept "early", its five bytes would end this wait as
  // well, and the comparison below would fail.
  EXPECT_TRUE(PumpUntil([&] { return receiver.received.size() >= 4; }));
  EXPECT_EQ(receiver.received, "late");
}

TEST(SerialPortAbstractorTest, CloseKeepsTheReceiverAndClearDropsIt) {
  HostSession session(TestPortRow());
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
  // These turns of the event loop give a port that is still watching the line the chance to
  // deliver; without them an empty receiver would prove nothing. Both ports share the receiver, so
  // one check covers the two.
  for (int i = 0; i < 5; ++i) rt::DoEvents(10);
  EXPECT_EQ(receiver.received, "");
  EXPECT_TRUE(receiver.errors.empty());
}

TEST(SerialPortAbstractorTest, ADeviceThatGoesAwayRaisesPortErrorOnce) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  PtyDevice device;
  cSerialPortAbstractor port(device.SlavePath());
  RecordingReceiver receiver;
  // The receiver is set before the hangup so that the loss has somewhere to be reported.
  port.PortSetParent(&receiver);

  device.Hangup();
  ASSERT_NO_FATAL_FAILURE(ExpectTheLossRaisedOnce(port, receiver, rt::SerialPort::kDeviceGone));
  EXPECT_FALSE(port.IsOpen()) << "no longer watched";
  // Unlike a failed open, which sets DoQuit itself, losing the device later only raises the error.
  EXPECT_FALSE(Globals::DoQuit) << "what to do is the receiver's choice";
}

// A device that takes nothing (a pseudo-terminal whose other side nobody
// reads) keeps written bytes in the line: waiting for them to leave would
// hold the driver's one thread for as long as the device does not read.
TEST(SerialPortAbstractorTest, TheTransmitWaitDoesNotWaitForADeviceThatTakesNothing) {
  // The stall time of 300 ms lies below the 500 ms allowed for the wait at the end of the test.
  HostSession session(TestPortRow({.serial = {.write = {.stallMs = 300}}}));
  ASSERT_TRUE(session.Ready());
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // These owners close both ends when the test returns. The reader thread uses the plain
  // descriptor, so it must be joined before then.
  const UniqueFd master_end(master);
  const UniqueFd slave_end(slave);
  cSerialPortAbstractor port(name);
  ASSERT_TRUE(port.PortOpen());
  // 200 KiB is more than the line holds while nobody reads, so part of it stays queued in the
  // port, as the next check confirms.
  port.PortSendData(std::string(200 * 1024, 'x'));
  ASSERT_GT(port.WaitingBytes(), 0u);

  std::atomic<bool> returned{false};
  // The thread is a way out for a failing run: if PortXmitWait did wait for the device, draining
  // the line after a second would let it return, and the test would fail on time instead of
  // hanging.
  std::thread reader([&] {
    // Reads the line only if the wait has not returned within a second.
    const testsupport::Deadline deadline(1s);
    while (!returned && !deadline.Passed()) testsupport::PollSleep(5);
    char chunk[65536];
    pollfd p{master, POLLIN, 0};
    while (!returned) {
      // The 50 ms limit on poll lets the loop look at returned again even when no bytes come.
      if (::poll(&p, 1, 50) == 1 && ::read(master, chunk, sizeof chunk) <= 0) return;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  port.PortXmitWait();
  const auto took = std::chrono::steady_clock::now() - start;
  // Must be set before the join, since the reader's loops end on it.
  returned = true;
  reader.join();
  // The limit is half the second after which the reader starts, so a wait that ended only because
  // the line was drained cannot pass.
  EXPECT_LT(took, 500ms);
}

const ports::PortProfile kShowsBytes = TestPortRow({.serial = {.flushReport = ports::FlushReport::Bytes}});

// With FlushReport::Bytes a carriage return is shown as a slash and its decimal code, so "AB\rCD"
// becomes "(AB/13CD)"; in the counting form it is one byte like the others, so "R123\r" makes 5.
// An empty flush gives the same line in both forms, and with no debug flag no line is expected
// even though twelve bytes wait.
INSTANTIATE_TEST_SUITE_P(
    Rows, SerialFlushCheck,
    testing::Values(SerialFlushCase{"CountInDebugMode", TestPortRow(), hostlink_test::TestRow(), &Globals::DebugMode,
                                    "twelve bytes", "port flush reads 12 bytes."},
                    SerialFlushCase{"EmptyInDebugMode", TestPortRow(), hostlink_test::TestRow(), &Globals::DebugMode,
                                    "", "port flush empty"},
                    SerialFlushCase{"SilentOutsideDebugMode", TestPortRow(), hostlink_test::TestRow(), nullptr,
                                    "twelve bytes", std::nullopt},
                    SerialFlushCase{"ShowsTheBytes", kShowsBytes, hostlink_test::TestRow(), &Globals::DebugMode,
                                    "AB\rCD", "port flush reads (AB/13CD)"},
                    SerialFlushCase{"ShowsEmpty", kShowsBytes, hostlink_test::TestRow(), &Globals::DebugMode, "",
                                    "port flush empty"},
                    SerialFlushCase{"CountsACarriageReturn", TestPortRow(), hostlink_test::TestRow(),
                                    &Globals::DebugMode, "R123\r", "port flush reads 5 bytes."}),
    CaseName());

}  // namespace
}  // namespace portstest
