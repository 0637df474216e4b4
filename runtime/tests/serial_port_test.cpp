/*
 * Checks serial ports on three levels: the termios settings built from a line description, the
 * lookup of a device by name, and an open port driven by the event loop. The live tests open the
 * slave side of a PtyDevice with a RecordingPort, act on one end and pump the loop until the
 * events have filled the port's data or errors. Data events come while the loop runs, so a test
 * that must look at waiting input before the port does has to wait without pumping.
 */
#include "runtime/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/tests/pump_until.h"
#include "runtime/unique_fd.h"
#include "tests/support/byte_values.h"
#include "tests/support/pty_device.h"

namespace rt {
namespace {

using namespace std::chrono_literals;
using testsupport::AllByteValues;

class RecordingPort : public SerialPort {
 public:
  std::string data;
  std::vector<int> errors;
  std::function<void()> on_data;

 protected:
  // Reads before running the action, so on_data finds the new bytes in data. Calling the member
  // directly would destroy the callable while it runs if the action deletes the port; nothing
  // after the call may touch a member.
  void Event_DataAvailable() override {
    data += ReadAll();
    if (!on_data) return;
    const auto action = on_data;  // the action may destroy this object
    action();
  }
  void Event_Error(int code) override { errors.push_back(code); }
};

// A second descriptor on the device's terminal, for reading its settings.
class TerminalView {
 public:
  // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal, where a
  // hang-up would send it a signal.
  explicit TerminalView(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {}
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

TEST(RateIndexTest, NamesTheSixteenRatesAndNothingElse) {
  const std::vector<int> expected{300,  600,   1200,  1800,  2400,  3600,  4800,   7200,
                                  9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400};
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(BaudForRateIndex(index), expected[static_cast<size_t>(index)]) << "index " << index;
  }
  EXPECT_EQ(BaudForRateIndex(-1), std::nullopt);
  EXPECT_EQ(BaudForRateIndex(16), std::nullopt);
}

// One line description and the c_cflag bits it must turn into; size is the value of the CSIZE
// field, such as CS7.
struct LineCase {
  const char* name;
  SerialLine line;
  tcflag_t size;
  bool parity_enabled;
  bool odd;
  bool two_stop_bits;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RawSettingsTest : public testing::TestWithParam<LineCase> {};

// Pseudo-terminals force 8 data bits and no parity, so size and parity can
// only be checked on the settings as built.
TEST_P(RawSettingsTest, CarriesSizeParityAndStopBits) {
  const LineCase& c = GetParam();
  termios settings{};
  // Starts from a cooked terminal with flow control, so the checks below fail if BuildRawSettings
  // merely adds flags and leaves the old ones standing.
  settings.c_lflag = ICANON | ECHO | ISIG;
  settings.c_oflag = OPOST;
  settings.c_iflag = ICRNL | IXON;
  settings.c_cflag = CRTSCTS;
  ASSERT_TRUE(BuildRawSettings(c.line, settings));

  EXPECT_EQ(settings.c_cflag & CSIZE, c.size);
  EXPECT_EQ((settings.c_cflag & PARENB) != 0, c.parity_enabled);
  EXPECT_EQ((settings.c_cflag & PARODD) != 0, c.odd);
  EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.two_stop_bits);
  // CREAD turns the receiver on; CLOCAL ignores the modem's carrier line, which could otherwise
  // hold up an open.
  EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
}

// The first row uses a default SerialLine and so fixes the default at 8 data bits, no parity and
// one stop bit. Row names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Lines, RawSettingsTest,
    testing::Values(LineCase{"Default8N1", SerialLine{}, CS8, false, false, false},
                    LineCase{"SevenEven", SerialLine{9600, 7, Parity::Even, 1}, CS7, true, false, false},
                    LineCase{"EightOddTwoStop", SerialLine{4800, 8, Parity::Odd, 2}, CS8, true, true, true},
                    LineCase{"FiveNoneTwoStop", SerialLine{300, 5, Parity::None, 2}, CS5, false, false, true},
                    LineCase{"SixNone", SerialLine{1200, 6, Parity::None, 1}, CS6, false, false, false}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(RawSettingsTest, SetsTheSpeedWhenTermiosNamesIt) {
  termios settings{};
  ASSERT_TRUE(BuildRawSettings(SerialLine{38400, 8, Parity::None, 1}, settings));
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B38400));
  EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B38400));
}

TEST(RawSettingsTest, RefusesLinesThatCannotBe) {
  // Data bits outside 5 to 8, stop bits other than 1 or 2, and rates of zero or less. ICANON is
  // set beforehand so that a refusal which had already begun to change the settings would show.
  const std::vector<SerialLine> impossible{
      {9600, 9, Parity::None, 1}, {9600, 4, Parity::None, 1}, {9600, 8, Parity::None, 0},
      {9600, 8, Parity::None, 3}, {0, 8, Parity::None, 1},    {-300, 8, Parity::None, 1},
  };
  for (const auto& line : impossible) {
    termios settings{};
    settings.c_lflag = ICANON;
    EXPECT_FALSE(BuildRawSettings(line, settings)) << line.baud << " " << line.dataBits << " " << line.stopBits;
    EXPECT_EQ(settings.c_lflag, static_cast<tcflag_t>(ICANON)) << "left alone";
  }
}

class SerialLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char dir_template[] = "/tmp/pnx-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    file_ = dir_ + "/not-a-port";
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void TearDown() override {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string file_;
};

// Find tells names that lead nowhere or are not allowed (NotFound) from a regular file or
// directory that does exist (NotASerialDevice); in both cases the path stays empty.
TEST_F(SerialLookupTest, PlainNamesLiveUnderDevAndPathsAreTakenAsTheyAre) {
  struct Case {
    std::string name;
    SerialPort::Lookup status;
    std::string path;
  };
  const std::vector<Case> cases{
      {"null", SerialPort::Lookup::Found, "/dev/null"},
      {"/dev/null", SerialPort::Lookup::Found, "/dev/null"},
      {"", SerialPort::Lookup::NotFound, ""},
      {"no-such-port-pnx", SerialPort::Lookup::NotFound, ""},
      {"/dev/no-such-port-pnx", SerialPort::Lookup::NotFound, ""},
      // A relative path with a directory could lead anywhere.
      {"../dev/null", SerialPort::Lookup::NotFound, ""},
      {"pts/../null", SerialPort::Lookup::NotFound, ""},
      {file_, SerialPort::Lookup::NotASerialDevice, ""},
      {dir_, SerialPort::Lookup::NotASerialDevice, ""},
      // "." and ".." name directories, never a port.
      {".", SerialPort::Lookup::NotFound, ""},
  };
  for (const auto& c : cases) {
    const auto found = SerialPort::Find(c.name);
    EXPECT_EQ(found.status, c.status) << "name " << c.name;
    EXPECT_EQ(found.path, c.path) << "name " << c.name;
  }
}

// Find accepts /dev/null, so the terminal check has to come at opening, and a failed Open must
// leave no descriptor behind.
TEST(SerialPortTest, ACharacterDeviceThatIsNoTerminalIsNotKept) {
  RecordingPort port;
  EXPECT_EQ(port.Open("/dev/null"), SerialPort::OpenResult::NotATerminal);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Descriptor(), -1);
}

TEST(SerialPortTest, CarriesEveryByteValueBothWays) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  RecordingPort port;
  ASSERT_EQ(port.Open(device.SlavePath()), SerialPort::OpenResult::Opened);

  const std::string bytes = AllByteValues();
  // Written straight to the descriptor, so this half depends on the raw settings alone: with
  // output processing on, a line feed could leave as carriage return plus line feed.
  ASSERT_EQ(::write(port.Descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_TRUE(device.WaitForReceived([&](const std::string& got) { return got.size() >= bytes.size(); }));
  EXPECT_EQ(device.Received(), bytes);

  ASSERT_TRUE(device.Write(bytes));
  EXPECT_TRUE(PumpUntil([&] { return port.data.size() >= bytes.size(); }));
  EXPECT_EQ(port.data, bytes);
  EXPECT_TRUE(port.errors.empty());
}

TEST(SerialPortTest, AppliesTheLineToTheTerminal) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  RecordingPort port;
  port.Line = SerialLine{38400, 8, Parity::None, 2};
  port.AssertDTR = true;  // refused by the pseudo-terminal, which must not matter
  ASSERT_EQ(port.Open(device.SlavePath()), SerialPort::OpenResult::Opened);

  const termios seen = device.Settings();
  EXPECT_EQ(::cfgetospeed(&seen), static_cast<speed_t>(B38400));
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_TRUE(seen.c_cflag & CLOCAL);
  EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO));
}

TEST(SerialPortTest, SetsEveryRateOfTheRateList) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  // Settings belong to the terminal, not to one descriptor, so this view sees what each port sets.
  // LineRateOf is compared in baud, since rates such as 14400 have no standard termios speed
  // constant.
  TerminalView view(device.SlavePath());
  ASSERT_GE(view.fd(), 0);
  for (int index = 0; index < 16; ++index) {
    RecordingPort port;
    port.Line.baud = *BaudForRateIndex(index);
    ASSERT_EQ(port.Open(device.SlavePath()), SerialPort::OpenResult::Opened) << "index " << index;
    EXPECT_EQ(LineRateOf(view.fd()), port.Line.baud) << "index " << index;
  }
}

TEST(SerialPortTest, ADeviceThatGoesAwayIsReportedOnceAndNoLongerWatched) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  RecordingPort port;
  ASSERT_EQ(port.Open(device.SlavePath()), SerialPort::OpenResult::Opened);
  ASSERT_TRUE(device.Write("last"));
  ASSERT_TRUE(PumpUntil([&] { return port.data == "last"; }));

  device.Hangup();
  ASSERT_TRUE(PumpUntil([&] { return !port.errors.empty(); }));
  EXPECT_FALSE(port.IsOpen());
  // Gives a second report the chance to appear, through the loop and through a direct Poll.
  for (int i = 0; i < 10; ++i) DoEvents(10);
  port.Poll();
  EXPECT_EQ(port.Descriptor(), -1);
  EXPECT_EQ(port.errors.size(), 1u);
  EXPECT_EQ(port.errors.front(), SerialPort::kDeviceGone);
  EXPECT_EQ(port.LastErrorCode(), SerialPort::kDeviceGone);
}

TEST(SerialPortTest, DiscardInputTakesWhatWaitsWithoutAnEvent) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  RecordingPort port;
  ASSERT_EQ(port.Open(device.SlavePath()), SerialPort::OpenResult::Opened);
  TerminalView view(device.SlavePath());
  ASSERT_GE(view.fd(), 0);

  ASSERT_TRUE(device.Write("stale\r"));
  // Wait on a second descriptor, so the port's own loop does not read first.
  pollfd p{view.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);

  // The first call takes all that waited and the second finds nothing; the loop run afterwards
  // shows that no data event was left pending.
  EXPECT_EQ(port.DiscardInput(), "stale\r");
  EXPECT_EQ(port.DiscardInput(), "");
  DoEvents(20);
  EXPECT_EQ(port.data, "");
}

TEST(SerialPortTest, APortMayDestroyItselfInItsDataEvent) {
  testsupport::PtyDevice device;
  ASSERT_TRUE(device.IsOpen());
  auto port = std::make_unique<RecordingPort>();
  ASSERT_EQ(port->Open(device.SlavePath()), SerialPort::OpenResult::Opened);
  bool destroyed = false;
  // The lambda still uses its captures after the reset, which works because Event_DataAvailable
  // runs a copy of it.
  port->on_data = [&] {
    port.reset();
    destroyed = true;
  };
  ASSERT_TRUE(device.Write("bye"));
  EXPECT_TRUE(PumpUntil([&] { return destroyed; }));
  // With the port gone, a hang-up must find no watch left in the loop that would call into the
  // destroyed object.
  device.Hangup();
  for (int i = 0; i < 5; ++i) DoEvents(10);
}

}  // namespace
}  // namespace rt
