// thermoline end to end: the program against a fake host and a thermostat,
// one body run over each transport (pseudo-terminal and loopback TCP), plus
// what only one transport has.
#include <gtest/gtest.h>
#include <termios.h>

#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

// Sent once at start-up and ended by a bare carriage return. Tests that compare the complete
// received text build on it, so a stray byte before the first command makes them fail.
const std::string kPing = "ping=\r";
const std::string kGreeting = "qtherm:e2e";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- without a device --------------------------------------------------------

TEST(ThermolineBanner, TooShortACommandLineIsAnUnhandledError) {
  // Leaves out the host port and the id, which the other launches pass after the host address.
  DriverProcess driver({ProgramPath("thermoline"), "ttyS0", "127.0.0.1"});
  // Any exit status will do here; the check is that the process ends by itself.
  EXPECT_TRUE(driver.WaitForExit().has_value());
  EXPECT_EQ(driver.Output(), "unhandeled exception handling.\n");
}

TEST(ThermolineHostLink, NoHostPrintsTheTimeoutLineAndOpensNoDevice) {
  PtyDevice device;
  // Waiting 15 seconds for the host is the driver's rule; the test allows for it.
  DriverProcess driver(
      {ProgramPath("thermoline"), device.SlavePath(), "127.0.0.1", std::to_string(UnusedLoopbackPort()), "e2e"});
  // 25 seconds leave a margin of 10 on top of the driver's 15 second wait. Giving up on the host
  // still counts as a normal end, hence status 0.
  EXPECT_EQ(driver.WaitForExit(25s), 0);
  EXPECT_TRUE(Contains(driver.Output(), "DIYTherm: Timeout waiting for answer from Quillard\r\n")) << driver.Output();
  // Not even the ping arrived, which shows that the host has to answer before the driver talks to
  // the device.
  EXPECT_EQ(device.Received(), "");
}

TEST(ThermolineDevice, MissingSerialPortEndsTheDriver) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start({ProgramPath("thermoline"), "/dev/no-such-thermostat", "127.0.0.1",
                            std::to_string(driver.Host().Port()), "e2e"},
                           kGreeting));
  // The number is the level the log line must carry. The host link is already up at this point, so
  // the failure reaches the host as a log packet and the driver then ends with status 0.
  EXPECT_TRUE(driver.ExpectLog("qTherm: unable to find a serial port named: /dev/no-such-thermostat", 4));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

// --- one body per transport ------------------------------------------------

class ThermolineTest : public ::testing::TestWithParam<Transport> {
 protected:
  // Starts the driver on this transport's device and waits for its ping.
  void SetUp() override {
    // The order matters: the device must exist before its address can go on the command line, and
    // the driver must be running before the device can wait for it.
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    const auto line = device_->CommandLine(ProgramPath("thermoline"), driver_.HostPositions("e2e"),
                                           DeviceAt::ThirdAndSecondLast);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    // Equality, not containment: each test starts with a device that has received the ping and
    // nothing else.
    ASSERT_TRUE(device_->WaitForReceived([](const std::string& got) { return got == kPing; }))
        << Printable(device_->Received()) << "\n"
        << Transcript(Stream().Pump());
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  // Searches everything received since the start, because the ping stands before the wanted bytes
  // and a clock line may stand around them.
  bool DeviceGets(const std::string& bytes, std::chrono::milliseconds timeout = 5s) {
    return device_->WaitForReceived([&](const std::string& got) { return Contains(got, bytes); }, timeout);
  }

  // Declared before the device, so the device is destroyed first and the driver and its host last.
  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

// Runs each TEST_P body once per transport, with the transport's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Transports, ThermolineTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(ThermolineTest, StartsAndPingsTheDevice) {
  EXPECT_TRUE(driver_.ExpectLog("QTherm PNX connecting...", 2));
  EXPECT_TRUE(driver_.ExpectLog("DIYTherm Opening device....", 1));
  EXPECT_TRUE(driver_.ExpectLog("ping sent", 2));
}

TEST_P(ThermolineTest, ReadingReachesTheHost) {
  // The value travels as text: "21.5" has to reach the host with the same characters, not as a
  // reformatted number.
  ASSERT_TRUE(device_->Write("temp=21.5\r"));
  const auto report = Stream().WaitForKey("SetValue", {{"addr", "temp"}, {"Valu", "21.5"}, {"UpDt", "True"}});
  EXPECT_TRUE(report) << Transcript(Stream().Packets());
}

TEST_P(ThermolineTest, LineSplitAcrossReadsIsOneLine) {
  // The marker line proves the driver has read the first half before the
  // second is written.
  ASSERT_TRUE(device_->Write("log=marker\rhu"));
  ASSERT_TRUE(Stream().WaitForLog("qTherm: marker"));
  ASSERT_TRUE(device_->Write("mi=40\r"));
  EXPECT_TRUE(Stream().WaitForKey("SetValue", {{"addr", "humi"}, {"Valu", "40"}})) << Transcript(Stream().Packets());
}

TEST_P(ThermolineTest, CarriageReturnAndLineFeedSplitAcrossReadsEndOneLine) {
  ASSERT_TRUE(device_->Write("temp=20\r"));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"addr", "temp"}}));
  // The line feed of that line end comes with the next reading, which must
  // not lose its name to it.
  ASSERT_TRUE(device_->Write("\nhumi=41\r\n"));
  EXPECT_TRUE(Stream().WaitForKey("SetValue", {{"addr", "humi"}, {"Valu", "41"}})) << Transcript(Stream().Packets());
  // Proving an absence means waiting the full time, so the limit is kept to 200 ms.
  EXPECT_FALSE(Stream().WaitForLog("name=(", 200ms));
}

TEST_P(ThermolineTest, HeatSetPointReachesTheDeviceAndIsAcknowledged) {
  // The packet id is the link between command and answer: "HEAT" with "70" becomes "heat=70" on
  // the line, and the acknowledgement must carry the same 5.
  ASSERT_TRUE(
      driver_.Host().Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", "5"}})));
  EXPECT_TRUE(DeviceGets("heat=70\r")) << Printable(device_->Received());
  const auto ack = Stream().WaitForKey("ACK", {{"PkID", "5"}});
  EXPECT_TRUE(ack) << Transcript(Stream().Packets());
}

TEST_P(ThermolineTest, FanCommandReachesTheDeviceAndIsAcknowledged) {
  // A switch command has no "Valu"; the "on" in the device line comes from the command word
  // itself.
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "FAN"}, {"PkID", "9"}})));
  EXPECT_TRUE(DeviceGets("fanmode=on\r")) << Printable(device_->Received());
  EXPECT_TRUE(Stream().WaitForKey("ACK", {{"PkID", "9"}}));
}

TEST_P(ThermolineTest, UnknownAddressIsRefusedAndNotAcknowledged) {
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "porch"}, {"PkID", "6"}})));
  // Waiting for this line first proves that the command has been handled, so the two checks below
  // do not pass merely because they ran too early.
  EXPECT_TRUE(driver_.ExpectLog("error handling command", 4));
  // With no fields given, an acknowledgement with whatever packet id counts as a failure.
  EXPECT_FALSE(Stream().WaitForKey("ACK", {}, 300ms));
  EXPECT_EQ(device_->Received(), kPing);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

TEST_P(ThermolineTest, ClockLineEveryTenSecondsCarriesTheHourAndMinute) {
  // The line is made between these two moments, at most two minutes apart.
  const std::tm waiting_since = LocalNow();
  // A line may arrive in pieces, so finding "time=" is not enough: its carriage return must be
  // there too before the text is parsed.
  const auto line_complete = [](const std::string& got) {
    const size_t at = got.find("time=");
    return at != std::string::npos && got.find('\r', at) != std::string::npos;
  };
  // One interval of ten seconds plus five to spare.
  ASSERT_TRUE(device_->WaitForReceived(line_complete, 15s)) << Printable(device_->Received());
  const std::tm arrived = LocalNow();

  const std::string received = device_->Received();
  // Cuts off the ping in front. The pattern must then match all that is left, so a second line
  // behind the clock line would fail as well.
  const std::string line = received.substr(received.find("time="));
  std::smatch clock;
  ASSERT_TRUE(std::regex_match(line, clock, std::regex("time=(\\d{1,2}):(\\d{2})([ap])\\r"))) << Printable(line);
  // The device adds 12 to a "p" hour; "a" hours stand as they are.
  const int hour = std::stoi(clock[1]) + (clock[3] == "p" ? 12 : 0);
  const int minute = std::stoi(clock[2]);
  const auto is = [&](const std::tm& t) { return hour == t.tm_hour && minute == t.tm_min; };
  // Two moments are accepted because the minute can turn while waiting: a wait from 14:59 to 15:00
  // may see either one.
  EXPECT_TRUE(is(waiting_since) || is(arrived))
      << Printable(line) << " sent between " << waiting_since.tm_hour << ":" << waiting_since.tm_min << " and "
      << arrived.tm_hour << ":" << arrived.tm_min;
}

TEST_P(ThermolineTest, DebugCommandTellsTheDeviceAndTheHost) {
  // The same command switches debug mode on and, sent again below, off. Waiting for the results of
  // the first keeps the two from overlapping.
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(DeviceGets("debug=on\r"));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(DeviceGets("debug=off\r"));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE OFF", 4));
  EXPECT_EQ(device_->Received(), kPing + "debug=on\rdebug=off\r");
}

TEST_P(ThermolineTest, RawDataReachesTheDeviceUnchanged) {
  // The "s" suffix keeps all 8 bytes; a plain literal would end at its leading zero byte and give
  // an empty string. The bytes include both line end characters and "=", which mean something in
  // ordinary lines.
  const std::string raw = "\x00\x01\r\n\x7f\xff=X"s;
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  // Debug mode begins once the device has its line.
  EXPECT_TRUE(DeviceGets("debug=on\r"));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcmRaw(raw)));
  EXPECT_TRUE(DeviceGets(raw)) << Printable(device_->Received());
  // This line is written in debug mode, which is why the test switches it on first.
  EXPECT_TRUE(driver_.ExpectLog("send raw data ( 00 01 0D 0A 7F FF 3D 58)", 2));
  // Neither a carriage return nor anything else is added behind the raw bytes.
  EXPECT_EQ(device_->Received(), kPing + "debug=on\r" + raw);
}

TEST_P(ThermolineTest, QuitAndPingCommandsEndTheDriver) {
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  // The (2) tells this way of quitting from the one that logs (1).
  EXPECT_TRUE(driver_.ExpectLog("The qTherm pnx has been asked to quit. (2)", 2));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

TEST_P(ThermolineTest, DeviceGoingAwayEndsTheDriverWithItsLine) {
  device_->GoAway();
  // Only the beginning is compared; what follows the colon is left open, as the transports can
  // fail with different errors.
  const auto line = Stream().WaitForLog("system error from qTherm port: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

// --- what one transport has --------------------------------------------------

TEST(ThermolineSerial, TheLineIsRawAtNineThousandSixHundredBaud) {
  PtyDevice pty;
  ASSERT_TRUE(pty.IsOpen());
  LaunchedDriver driver;
  ASSERT_TRUE(
      driver.Start({ProgramPath("thermoline"), pty.SlavePath(), "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
                   kGreeting));
  // Once the ping is through, the driver has opened the port, so the settings read next are the
  // ones it works with.
  ASSERT_TRUE(pty.WaitForReceived([](const std::string& got) { return got == kPing; }));
  const termios settings = pty.Settings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_lflag & ICANON, 0u) << "the line must be raw";
}

TEST(ThermolineTcp, ThePortSaysItIsOpenAndALineFeedEndsNothing) {
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  LaunchedDriver driver;
  // "ip" stands where a serial port's name would be. The device's address and port then come third
  // and second from the end, before the closing "-".
  ASSERT_TRUE(driver.Start({ProgramPath("thermoline"), "ip", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e",
                            "127.0.0.1", std::to_string(device.Port()), "-"},
                           kGreeting));
  ASSERT_TRUE(device.Accept());
  EXPECT_TRUE(driver.ExpectLog("port is open", 2));
  ASSERT_TRUE(device.WaitForReceived([](const std::string& got) { return got == kPing; }));
  // The value must arrive as "19.5": the line feed behind the carriage return is neither part of
  // it nor a line of its own.
  ASSERT_TRUE(device.Write("temp=19.5\r\n"));
  EXPECT_TRUE(driver.Stream().WaitForKey("SetValue", {{"addr", "temp"}, {"Valu", "19.5"}}))
      << Transcript(driver.Stream().Packets());
}

}  // namespace
}  // namespace testsupport
