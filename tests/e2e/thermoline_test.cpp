// thermoline end to end: the program against a fake host and a thermostat
// on a pseudo-terminal, and once on a loopback TCP connection.
#include <gtest/gtest.h>
#include <termios.h>

#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

// Several tests compare everything the device received with this line, alone or with more bytes
// appended, so an extra or repeated ping fails them.
const std::string kPing = "ping=\r";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh fixture: Start launches the program and takes its host connection, then a
// test acts on one side, host or device, and watches the other. Members are destroyed in reverse
// order, so driver_ goes first, while the pseudo-terminal and the host still exist.
class ThermolineTest : public ::testing::Test {
 protected:
  // Starts the driver on the pseudo-terminal and waits for its ping.
  void StartOnPty() {
    ASSERT_TRUE(pty_.IsOpen());
    Start({pty_.SlavePath(), "127.0.0.1", std::to_string(host_.Port()), "e2e"});
    // Equality rather than a search: the ping must be the only thing the driver has sent so far.
    ASSERT_TRUE(pty_.WaitForReceived([](const std::string& got) { return got == kPing; }))
        << Printable(pty_.Received()) << "\n"
        << Transcript(stream_.Pump());
  }

  // The host must accept the connection before it can read the greeting, whose last part, "e2e",
  // is the fourth argument every caller passes. The function has to stay void, because the ASSERT
  // macros return without a value.
  void Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> line = {ProgramPath("thermoline")};
    line.insert(line.end(), arguments.begin(), arguments.end());
    driver_ = std::make_unique<DriverProcess>(line);
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    ASSERT_EQ(host_.ReadGreeting(), "qtherm:e2e");
  }

  // The log is tested for presence before it is dereferenced. Comparing the text as well makes the
  // whole line count, so a longer line that merely holds the text fails.
  void ExpectLog(const std::string& text, int level) {
    const auto log = stream_.WaitForLog(text);
    ASSERT_TRUE(log) << "no log \"" << text << "\"; got:\n" << Transcript(stream_.Packets());
    EXPECT_EQ(log->text, text);
    EXPECT_EQ(log->level, level) << text;
  }

  // Finds the bytes anywhere in what has arrived, so the ping ahead of them does not matter. Tests
  // that must rule out extra output compare Received() as a whole afterwards.
  bool DeviceGets(const std::string& bytes, std::chrono::milliseconds timeout = 5s) {
    return pty_.WaitForReceived([&](const std::string& got) { return Contains(got, bytes); }, timeout);
  }

  FakeHost host_;
  // Built from host_, which therefore has to be declared above it.
  HostPacketStream stream_{host_};
  PtyDevice pty_;
  // Null until Start has run.
  std::unique_ptr<DriverProcess> driver_;
};

TEST(ThermolineBanner, OneArgumentPrintsTheBannerAndEnds) {
  FakeHost host;
  DriverProcess driver({ProgramPath("thermoline"), "ttyS0"});
  EXPECT_EQ(driver.WaitForExit(), 0);
  EXPECT_EQ(driver.Output(),
            "Quillard DIY Thermostat Driver\r\nCopyright (c) the Quillard driver authors\r\nversion 1 (build 001)\r\n");
  EXPECT_FALSE(host.Accept(100ms));
}

TEST(ThermolineBanner, TooShortACommandLineIsAnUnhandledError) {
  DriverProcess driver({ProgramPath("thermoline"), "ttyS0", "127.0.0.1"});
  EXPECT_TRUE(driver.WaitForExit().has_value());
  // Compared byte for byte, spelling included, so the text here and the program's must change
  // together.
  EXPECT_EQ(driver.Output(), "unhandeled exception handling.\n");
}

TEST(ThermolineHostLink, NoHostPrintsTheTimeoutLineAndOpensNoDevice) {
  PtyDevice device;
  // Waiting 15 seconds for the host is the driver's rule; the test allows for it.
  DriverProcess driver(
      {ProgramPath("thermoline"), device.SlavePath(), "127.0.0.1", std::to_string(UnusedLoopbackPort()), "e2e"});
  // Leaves ten seconds beyond the driver's own 15.
  EXPECT_EQ(driver.WaitForExit(25s), 0);
  EXPECT_TRUE(Contains(driver.Output(), "DIYTherm: Timeout waiting for answer from Quillard\r\n")) << driver.Output();
  // The pseudo-terminal was there to be opened, so the empty result shows that not even a ping
  // went out.
  EXPECT_EQ(device.Received(), "");
}

TEST_F(ThermolineTest, StartsOnTheSerialPortAndPingsTheDevice) {
  StartOnPty();
  ExpectLog("QTherm PNX connecting...", 2);
  ExpectLog("DIYTherm Opening device....", 1);
  ExpectLog("ping sent", 2);
  const termios settings = pty_.Settings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  // With ICANON set, the terminal would hold input back until a line was complete.
  EXPECT_EQ(settings.c_lflag & ICANON, 0u) << "the line must be raw";
}

TEST_F(ThermolineTest, MissingSerialPortEndsTheDriver) {
  // StartOnPty does not fit here, since it waits for a ping that no device would receive.
  Start({"/dev/no-such-thermostat", "127.0.0.1", std::to_string(host_.Port()), "e2e"});
  ExpectLog("qTherm: unable to find a serial port named: /dev/no-such-thermostat", 4);
  EXPECT_EQ(driver_->WaitForExit(), 0);
}

TEST_F(ThermolineTest, ReadingReachesTheHost) {
  StartOnPty();
  ASSERT_TRUE(pty_.Write("temp=21.5\r"));
  const auto report = stream_.WaitForKey("SetValue", {{"addr", "temp"}, {"Valu", "21.5"}, {"UpDt", "True"}});
  EXPECT_TRUE(report) << Transcript(stream_.Packets());
}

TEST_F(ThermolineTest, LineSplitAcrossReadsIsOneLine) {
  StartOnPty();
  // The marker line proves the driver has read the first half before the
  // second is written.
  ASSERT_TRUE(pty_.Write("log=marker\rhu"));
  ASSERT_TRUE(stream_.WaitForLog("qTherm: marker"));
  // Joined to the "hu" already read, this gives "humi=40", reported as address humi with value 40.
  ASSERT_TRUE(pty_.Write("mi=40\r"));
  EXPECT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "humi"}, {"Valu", "40"}})) << Transcript(stream_.Packets());
}

TEST_F(ThermolineTest, CarriageReturnAndLineFeedSplitAcrossReadsEndOneLine) {
  StartOnPty();
  ASSERT_TRUE(pty_.Write("temp=20\r"));
  // The report shows that the carriage return alone ended the line, and that the line feed written
  // next falls into a later read.
  ASSERT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "temp"}}));
  // The line feed of that line end comes with the next reading, which must
  // not lose its name to it.
  ASSERT_TRUE(pty_.Write("\nhumi=41\r\n"));
  EXPECT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "humi"}, {"Valu", "41"}})) << Transcript(stream_.Packets());
  EXPECT_FALSE(stream_.WaitForLog("name=(", 200ms));
}

TEST_F(ThermolineTest, HeatSetPointReachesTheDeviceAndIsAcknowledged) {
  StartOnPty();
  ASSERT_TRUE(host_.Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", "5"}})));
  EXPECT_TRUE(DeviceGets("heat=70\r")) << Printable(pty_.Received());
  const auto ack = stream_.WaitForKey("ACK", {{"PkID", "5"}});
  EXPECT_TRUE(ack) << Transcript(stream_.Packets());
}

TEST_F(ThermolineTest, UnknownAddressIsRefusedAndNotAcknowledged) {
  StartOnPty();
  ASSERT_TRUE(host_.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "porch"}, {"PkID", "6"}})));
  ExpectLog("error handling command", 4);
  // Waiting for the error log first means the command has been handled before this silence is
  // timed. The empty filter names no packet, so the check is not limited to PkID 6.
  EXPECT_FALSE(stream_.WaitForKey("ACK", {}, 300ms));
  EXPECT_EQ(pty_.Received(), kPing);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

TEST_F(ThermolineTest, ClockLineEveryTenSecondsCarriesTheHourAndMinute) {
  StartOnPty();
  // The line is made between these two moments, at most two minutes apart.
  const std::tm waiting_since = LocalNow();
  // Requires the carriage return after "time=", so a line that has only half arrived is not
  // parsed.
  const auto line_complete = [](const std::string& got) {
    const size_t at = got.find("time=");
    return at != std::string::npos && got.find('\r', at) != std::string::npos;
  };
  ASSERT_TRUE(pty_.WaitForReceived(line_complete, 15s)) << Printable(pty_.Received());
  const std::tm arrived = LocalNow();

  const std::string received = pty_.Received();
  const std::string line = received.substr(received.find("time="));
  std::smatch clock;
  // regex_match must consume all the text from "time=" on, so anything after the first clock line
  // fails the test.
  ASSERT_TRUE(std::regex_match(line, clock, std::regex("time=(\\d{1,2}):(\\d{2})([ap])\\r"))) << Printable(line);
  // The device adds 12 to a "p" hour; "a" hours stand as they are.
  const int hour = std::stoi(clock[1]) + (clock[3] == "p" ? 12 : 0);
  const int minute = std::stoi(clock[2]);
  // Hour and minute are compared as a pair, so a wait that runs from 10:59 to 11:00 accepts those
  // two times but not 11:59. "time=1:05p" counts as 13:05, and noon matches only as "0:00p",
  // because 12 is added to every "p" hour.
  const auto is = [&](const std::tm& t) { return hour == t.tm_hour && minute == t.tm_min; };
  EXPECT_TRUE(is(waiting_since) || is(arrived))
      << Printable(line) << " sent between " << waiting_since.tm_hour << ":" << waiting_since.tm_min << " and "
      << arrived.tm_hour << ":" << arrived.tm_min;
}

TEST_F(ThermolineTest, DebugCommandTellsTheDeviceAndTheHost) {
  StartOnPty();
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  EXPECT_TRUE(DeviceGets("debug=on\r"));
  ExpectLog("DEBUG MODE ON", 4);
  // The same command again switches debug mode back off. It is sent only after the first one's
  // effects were seen, which fixes the order compared at the end.
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  EXPECT_TRUE(DeviceGets("debug=off\r"));
  ExpectLog("DEBUG MODE OFF", 4);
  EXPECT_EQ(pty_.Received(), kPing + "debug=on\rdebug=off\r");
}

TEST_F(ThermolineTest, RawDataReachesTheDeviceUnchanged) {
  StartOnPty();
  // The s suffix keeps the literal's full length of eight bytes; as a plain C string it would end
  // at the leading zero byte.
  const std::string raw = "\x00\x01\r\n\x7f\xff=X"s;
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  ExpectLog("DEBUG MODE ON", 4);
  ASSERT_TRUE(host_.Send(EncodeCcmRaw(raw)));
  EXPECT_TRUE(DeviceGets(raw)) << Printable(pty_.Received());
  ExpectLog("send raw data ( 00 01 0D 0A 7F FF 3D 58)", 2);
  EXPECT_EQ(pty_.Received(), kPing + "debug=on\r" + raw);
}

TEST_F(ThermolineTest, QuitAndPingCommandsEndTheDriver) {
  StartOnPty();
  ASSERT_TRUE(host_.Send(EncodeCcm('P')));
  ExpectLog("The qTherm pnx has been asked to quit. (2)", 2);
  EXPECT_EQ(driver_->WaitForExit(), 0);
}

TEST_F(ThermolineTest, DeviceGoingAwayEndsTheDriverWithItsLine) {
  StartOnPty();
  pty_.Hangup();
  // Only the start of the line is given, as more text may follow the colon; ExpectLog would demand
  // an exact match.
  const auto line = stream_.WaitForLog("system error from qTherm port: ");
  ASSERT_TRUE(line) << Transcript(stream_.Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_->WaitForExit(), 0);
}

TEST_F(ThermolineTest, ThermostatOverTcp) {
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  // "ip" stands where the serial path otherwise goes, and the device's address and port follow the
  // host arguments. The device is already listening, so the driver's connection has somewhere to
  // arrive.
  Start({"ip", "127.0.0.1", std::to_string(host_.Port()), "e2e", "127.0.0.1", std::to_string(device.Port()), "-"});
  ASSERT_TRUE(device.Accept());
  ExpectLog("port is open", 2);
  ASSERT_TRUE(device.WaitForReceived([](const std::string& got) { return got == kPing; }));

  ASSERT_TRUE(device.Write("temp=19.5\r\n"));
  EXPECT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "temp"}, {"Valu", "19.5"}})) << Transcript(stream_.Packets());

  // The address and command are translated for the device: ON for FAN becomes "fanmode=on", and
  // the acknowledgement carries the packet's own PkID, 9.
  ASSERT_TRUE(host_.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "FAN"}, {"PkID", "9"}})));
  EXPECT_TRUE(device.WaitForReceived([](const std::string& got) { return Contains(got, "fanmode=on\r"); }));
  EXPECT_TRUE(stream_.WaitForKey("ACK", {{"PkID", "9"}}));

  // Closing the connection is the TCP counterpart of Hangup, and the same log line, level and exit
  // status are expected.
  device.CloseClient();
  const auto line = stream_.WaitForLog("system error from qTherm port: ");
  ASSERT_TRUE(line) << Transcript(stream_.Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_->WaitForExit(), 0);
}

}  // namespace
}  // namespace testsupport
