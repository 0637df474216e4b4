/*
 * Tests how a serial line is named, set up, opened and closed. The helpers that work out path,
 * speed, handshake word and line settings are checked by value alone. Opening and closing run on a
 * pseudo-terminal: the code under test opens its slave by path, and the test reads the resulting
 * settings through a slave descriptor of its own. OpenSerialPort keeps the settings it found, so
 * that CloseSerialPort can put them back given only the descriptor. Log lines are read through a
 * HostCapture that must exist before the call that logs.
 */
#include "cdrivers/common/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/serial_device.h"
#include "cdrivers/common/tests/host_capture.h"

namespace {

const DriverProfile kSerialPortProfile = LineDriverProfile({
    .tag = "S: ",
    .banner = "",
    .longestHostPacket = 62,
    .deviceReadSize = 1,
    .logTextLimit = 195,
    .hexDumpLimit = 59,
});

// A pseudo-terminal whose slave the code under test opens by path.
class Pty {
 public:
  // When no terminal can be had, the path stays empty and both descriptors stay unset, which tests
  // can check through Path.
  Pty() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      master_.reset(master);
      // Holding the slave open keeps the terminal and its settings alive after the code under test
      // has closed its own descriptor, so Settings can still read what was restored.
      slave_.reset(slave);
      path_ = name;
    }
  }
  const std::string& Path() const { return path_; }
  termios Settings() const {
    termios settings{};
    tcgetattr(slave_.get(), &settings);
    return settings;
  }
  int Slave() const { return slave_.get(); }
  // Reads what waits on the master side; answers how many bytes it was.
  std::size_t ReadWaiting() const {
    const int flags = fcntl(master_.get(), F_GETFL);
    // Without O_NONBLOCK the last read would wait for more output instead of ending the loop. The
    // flags found are put back afterwards.
    fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK);
    std::size_t total = 0;
    char chunk[4096];
    for (ssize_t got; (got = read(master_.get(), chunk, sizeof chunk)) > 0;) total += static_cast<std::size_t>(got);
    fcntl(master_.get(), F_SETFL, flags);
    return total;
  }

 private:
  rt::UniqueFd master_;
  rt::UniqueFd slave_;
  std::string path_;
};

// A name without a slash gets /dev/ in front and an absolute path stays as it is. An empty name,
// the dot names and relative paths with a slash give an empty string, meaning refused.
TEST(SerialDevicePathTest, PlainNamesLiveUnderDev) {
  struct Case { std::string name; std::string expected; };
  const Case cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/3", "/dev/pts/3"}, {"/tmp/x", "/tmp/x"},
      {"", ""},                    {".", ""},                    {"..", ""},
      {"../etc/passwd", ""},       {"serial/by-id/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.expected) << c.name;
}

TEST(SerialSpeedTest, StandardSpeedsHaveConstantsOthersDoNot) {
  EXPECT_EQ(StandardSpeed(9600), std::optional<speed_t>(B9600));
  EXPECT_EQ(StandardSpeed(230400), std::optional<speed_t>(B230400));
  EXPECT_EQ(StandardSpeed(1800), std::optional<speed_t>(B1800));
  // The terminal interface has no constant for these speeds, so the answer is empty and the port
  // must be given the speed as a number.
  for (const unsigned odd : {3600u, 7200u, 14400u, 28800u}) EXPECT_FALSE(StandardSpeed(odd)) << odd;
}

// The two words differ in bit 0x002 alone, which is DTR among the Linux modem lines: 0x126 without
// it is 0x124.
TEST(HandshakeLineWordTest, DtrStaysOffWhenAskedOff) {
  EXPECT_EQ(HandshakeLineWord(DtrAtOpen::kPulse), 0x126);
  EXPECT_EQ(HandshakeLineWord(DtrAtOpen::kOn), 0x126);
  EXPECT_EQ(HandshakeLineWord(DtrAtOpen::kOff), 0x124);
}

TEST(LineSettingsForTest, RawWithTheLineSettingsAsked) {
  struct Case {
    SerialSettings wanted;
    speed_t speed;
    tcflag_t size;
    bool parity;
    bool odd;
    bool twoStopBits;
    bool flowControl;
  };
  // Flow control defaults to off in both directions, so only the rows about it need name it.
  const auto settings = [](unsigned baud, int dataBits, Parity parity, std::optional<bool> twoStop,
                           bool rtsIn = false, bool ctsOut = false) {
    SerialSettings wanted;
    wanted.baud = baud;
    wanted.dataBits = dataBits;
    wanted.parity = parity;
    wanted.twoStopBits = twoStop;
    wanted.rtsInputFlow = rtsIn;
    wanted.ctsOutputFlow = ctsOut;
    return wanted;
  };
  const Case cases[] = {
      {settings(9600, 8, Parity::Even, true), B9600, CS8, true, false, true, false},
      {settings(300, 7, Parity::Odd, false), B300, CS7, true, true, false, false},
      {settings(115200, 8, Parity::None, false), B115200, CS8, false, false, false, false},
      // Stop bits not asked for stay as found (two here).
      {settings(38400, 8, Parity::None, std::nullopt), B38400, CS8, false, false, true, false},
      // One direction of flow control alone cannot be had; both can.
      {settings(4800, 8, Parity::None, false, true), B4800, CS8, false, false, false, false},
      {settings(9600, 8, Parity::None, false, true, true), B9600, CS8, false, false, false, true},
  };
  // The settings found are set against most of what the rows ask: seven bits, odd parity, two stop
  // bits, line mode with echo, 1200 baud. A flag that is only added and never cleared first would
  // therefore show, as 7 bits left over in a row that wants 8.
  termios found{};
  found.c_cflag = CS7 | PARENB | PARODD | CSTOPB;
  found.c_lflag = ICANON | ECHO;
  cfsetspeed(&found, B1200);
  for (const auto& c : cases) {
    const termios made = LineSettingsFor(found, c.wanted);
    EXPECT_EQ(cfgetospeed(&made), c.speed);
    EXPECT_EQ(cfgetispeed(&made), c.speed);
    EXPECT_EQ(made.c_cflag & CSIZE, c.size);
    EXPECT_EQ((made.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((made.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((made.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ((made.c_cflag & CRTSCTS) != 0, c.flowControl);
    // CREAD is not among the flags found, so it must have been switched on; without it the port
    // would receive nothing.
    EXPECT_NE(made.c_cflag & CREAD, 0u);
    EXPECT_EQ(made.c_lflag & (ICANON | ECHO), 0u);
    // With these two values a read waits without limit for its first byte, then returns once the
    // line has been quiet for 10 tenths of a second.
    EXPECT_EQ(made.c_cc[VMIN], 1);
    EXPECT_EQ(made.c_cc[VTIME], 10);
  }
}

TEST(OpenSerialPortTest, SettingsReachThePort) {
  HostCapture host(kSerialPortProfile);
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  SerialSettings wanted;
  wanted.baud = 9600;
  wanted.twoStopBits = true;
  rt::UniqueFd port = OpenSerialPort(pty.Path(), wanted);
  ASSERT_TRUE(port.valid());
  // A pseudo-terminal keeps speed, stop bits and the raw mode (it forces
  // eight bits without parity, so those are checked above).
  const termios settings = pty.Settings();
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(settings.c_lflag & ICANON, 0u);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 10);
  // Reads and writes block again once the port is set up.
  EXPECT_EQ(fcntl(port.get(), F_GETFL) & O_NONBLOCK, 0);
  CloseSerialPort(port);
}

TEST(OpenSerialPortTest, SpeedWithoutConstantIsSetAsANumber) {
  HostCapture host(kSerialPortProfile);
  Pty pty;
  SerialSettings wanted;
  wanted.baud = 3600;
  rt::UniqueFd port = OpenSerialPort(pty.Path(), wanted);
  ASSERT_TRUE(port.valid());
  // The rate is asked for as a number through the test's own slave descriptor, since no speed
  // constant could stand for 3600.
  EXPECT_EQ(rt::LineRateOf(pty.Slave()), 3600);
}

TEST(OpenSerialPortTest, FailingModemControlIsLoggedAndThePortUsed) {
  HostCapture host(kSerialPortProfile);
  Pty pty;
  SerialSettings wanted;
  // This text takes the place of the first failure's line only, and goes out as it stands, with
  // its trailing blank.
  wanted.dtrFailureText = "Error asserting DTR ";
  rt::UniqueFd port = OpenSerialPort(pty.Path(), wanted);
  ASSERT_TRUE(port.valid());
  // A pseudo-terminal has no modem lines: each of the four calls fails.
  int lines = 0;
  if (ioctl(pty.Slave(), TIOCMGET, &lines) == 0) GTEST_SKIP() << "this terminal has modem lines";
  const std::vector<std::pair<int, std::string>> expected = {
      {4, "S: Error asserting DTR "},
      {4, "S: Error clearing DTR"},
      {4, "S: Error setting handshake lines"},
      {4, "S: Error getting handshake lines"},
  };
  // The order matters as much as the texts: the steps go on after each failure, and the port is
  // still handed out as valid.
  EXPECT_EQ(host.Logs(), expected);
}

TEST(OpenSerialPortTest, WhatIsNoTerminalIsRefusedWithOneLine) {
  char fileName[] = "/tmp/pnx-serial-XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  // The content serves as a marker: it is read back at the end to show that the refused open
  // neither emptied nor changed the file.
  ASSERT_EQ(write(file, "keep", 4), 4);
  close(file);

  struct Case { std::string name; std::string line; };
  const Case cases[] = {
      {"/dev/pnx-no-such-port", "S: Error opening serial port"},
      {fileName, "S: Error opening serial port"},
      {"/tmp", "S: Error opening serial port"},
      {"../tmp", "S: Error opening serial port"},
      // A character device that is no terminal.
      {"/dev/null", "S: Error setting TIOCEXCL"},
  };
  // Each name gets a capture of its own, so exactly one line per refusal is checked. /dev/null
  // passes the opening step and fails only when exclusive use is asked for, hence its different
  // line.
  for (const auto& c : cases) {
    HostCapture host(kSerialPortProfile);
    rt::UniqueFd port = OpenSerialPort(c.name, SerialSettings{});
    EXPECT_FALSE(port.valid()) << c.name;
    EXPECT_EQ(host.Logs(), (std::vector<std::pair<int, std::string>>{{4, c.line}})) << c.name;
  }
  std::ifstream kept(fileName);
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
  unlink(fileName);
}

TEST(CloseSerialPortTest, SettingsFoundAtOpenAreRestored) {
  HostCapture host(kSerialPortProfile);
  Pty pty;
  termios original = pty.Settings();
  // 2400 differs from the 57600 asked for below, so the speed read after closing shows which of
  // the two settings is in force.
  cfsetspeed(&original, B2400);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &original), 0);
  SerialSettings wanted;
  wanted.baud = 57600;
  wanted.parity = Parity::Odd;
  rt::UniqueFd port = OpenSerialPort(pty.Path(), wanted);
  ASSERT_TRUE(port.valid());
  const termios applied = pty.Settings();
  // Makes sure the port really was changed; otherwise the comparison after closing would hold even
  // if nothing had been restored.
  ASSERT_EQ(cfgetospeed(&applied), B57600);
  CloseSerialPort(port);
  EXPECT_FALSE(port.valid());
  const termios restored = pty.Settings();
  EXPECT_EQ(cfgetospeed(&restored), B2400);
  EXPECT_EQ(restored.c_cflag, original.c_cflag);
  EXPECT_EQ(restored.c_lflag, original.c_lflag);
}

TEST(CloseSerialPortTest, SocketIsClosedAndBothFailuresLogged) {
  HostCapture host(kSerialPortProfile);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  rt::UniqueFd device(ends[0]);
  rt::UniqueFd peer(ends[1]);
  // A socket can neither be drained nor reset as a terminal, yet the descriptor must still be
  // closed and marked invalid.
  CloseSerialPort(device);
  EXPECT_FALSE(device.valid());
  EXPECT_EQ(host.Logs(), (std::vector<std::pair<int, std::string>>{
                             {4, "S: Error waiting for drain"}, {4, "S: Error resetting tty attributes"}}));
  char byte;
  // A read of 0 bytes is the end of the stream: the peer sees that the other end is really closed.
  EXPECT_EQ(read(peer.get(), &byte, 1), 0);
}

// A device that stopped reading holds a write back. A driver that ends
// without closing it (one whose quit leaves the device open) drops that
// output, so the system's close at the end does not wait for a device that
// never takes it: what the device finds waiting shrinks to what its own
// line buffer had taken before the stall.
TEST(SerialDeviceTest, AnEndDropsWhatAStalledDeviceHoldsBack) {
  // Shortens the wait for a stalled device to 50 ms, so that the write that fails does so quickly.
  struct QuickSerialDevice : SerialDevice {
    explicit QuickSerialDevice(const std::string& path) : SerialDevice(path, SerialSettings{}) {
      writeStall_ = std::chrono::milliseconds(50);
    }
  };
  // Made before the child process starts and held by the parent, so the terminal outlives the
  // child and what was left in it can be counted.
  const Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  // The child's exit code tells the outcomes apart: 3 when the port did not open, 4 when 1000
  // blocks, about 1 MB, went out without a stall, and 0 only by way of EndDriver.
  EXPECT_EXIT(
      {
        HostCapture host(kSerialPortProfile);
        InstallDevice(std::make_unique<QuickSerialDevice>(pty.Path()));
        if (RunningDevice().Open() != DeviceOpenError::kNone) std::exit(3);
        const std::vector<std::uint8_t> block(1024, 'b');
        int written = 0;
        while (written < 1000 && RunningDevice().Write(block.data(), block.size())) ++written;
        if (written == 1000) std::exit(4);  // the device's buffers never filled
        EndDriver(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The child has ended by now, so the count is final. Output that was held back and not dropped
  // would still be waiting here and add to it.
  EXPECT_LE(pty.ReadWaiting(), 4096u);
}

}  // namespace
