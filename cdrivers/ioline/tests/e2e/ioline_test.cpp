// ioline end to end: the program against a fake host and a fake Barix I/O
// device on loopback TCP.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/c_host_checks.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

// A host command for one I/O: bytes 0 to 8, the five-character number, then
// `rest`; the length byte counts the whole packet.
std::string IoCommand(char command, const std::string& ioNumber, const std::string& rest = "") {
  // The explicit length 8 keeps the zero byte at index 6, which would otherwise end the string.
  // The literal is split after \x00 so that the following 0 is not read as part of the escape.
  std::string packet = std::string("X?a0BA\x00" "0", 8) + command + ioNumber + rest + "\r";
  // Set last, when the size is final: a get for "00003" is 8 + 1 + 5 + 1 = 15 bytes.
  packet[1] = static_cast<char>(packet.size());
  return packet;
}

// The host gets its own packet back as the answer, with only byte 7 changed to the result: the
// number of bytes written to the device, or 0 for a refused command.
std::string Echo(std::string packet, int result) {
  packet[7] = static_cast<char>(result);
  return packet;
}

// The length byte counts nine header bytes, five digits and the count byte, 15 together, plus the
// value: "-125" gives 19.
std::string Report(char kind, const std::string& digits, const std::string& value) {
  std::string report = {'B', static_cast<char>(value.size() + 15), 'a', '0', 'B', 'A', static_cast<char>(0x80), '0',
                        kind};
  return report + digits + static_cast<char>(value.size()) + value;
}

class IolineTest : public ::testing::Test {
 protected:
  // Follows the order in which the program connects: the host first, with its greeting, then the
  // device, then the ready message. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Start() {
    driver_ = std::make_unique<DriverProcess>(std::vector<std::string>{
        ProgramPath("ioline"), "127.0.0.1", "127.0.0.1", std::to_string(host_.Port()), "io", std::to_string(device_.Port())});
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    EXPECT_EQ(host_.ReadGreeting(), "Hello from barix: io");
    ASSERT_TRUE(device_.Accept());
    const auto ready = packets_.WaitForLog("Ready !");
    ASSERT_TRUE(ready) << packets_.Transcript() << driver_->Output();
    EXPECT_EQ(ready->level, 2);
  }

  void DeviceGets(const std::string& line) {
    // Waits for enough bytes, not for the right ones, so a wrong line of the same length fails at
    // once in the comparison below and is printed there.
    ASSERT_TRUE(device_.WaitForReceived([&](const std::string& got) { return got.size() >= line.size(); }))
        << ::testing::PrintToString(device_.Received());
    EXPECT_EQ(device_.Received(), line);
    // Cleared so that the next call compares only what arrives after this line.
    device_.Clear();
  }

  void ExpectAtHost(const std::string& raw) { ASSERT_TRUE(HostGotPacket(packets_, raw)); }
  void ExpectLog(const std::string& text, int level) { ASSERT_TRUE(HostGotLog(packets_, text, level)); }

  // Each test that ends the driver itself finishes here; status 0 shows that it left in an orderly
  // way and did not crash on the way.
  void Quit() {
    ASSERT_TRUE(host_.Send(EncodeCCcm('Q')));
    EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  }

  // The order matters: packets_ is built on host_, so host_ must come first. Members are destroyed
  // in reverse, so driver_ goes before the host and device it is connected to.
  FakeHost host_;
  CPacketStream packets_{host_};
  TcpDevice device_;
  std::unique_ptr<DriverProcess> driver_;
};

TEST_F(IolineTest, SetAndGetLinesAndTheDevicesAnswers) {
  Start();
  const std::string set = IoCommand('C', "00003", "\x01" "1");
  ASSERT_TRUE(host_.Send(set));
  DeviceGets("setio,00003,1\r");
  // 14 is the length of "setio,00003,1" with its carriage return.
  ExpectAtHost(Echo(set, 14));

  const std::string get = IoCommand('G', "00003");
  ASSERT_TRUE(host_.Send(get));
  DeviceGets("getio,00003\r");
  // 12 bytes were written for the get. The echo confirms only the writing; the input's state comes
  // later as a separate report, when the device answers.
  ExpectAtHost(Echo(get, 12));
  ASSERT_TRUE(device_.Write("state,3,1\r"));
  ExpectAtHost(Report('S', "00003", "1"));
  ASSERT_TRUE(device_.Write("statechange,12,0\r"));
  ExpectAtHost(Report('C', "00012", "0"));
  // A temperature sensor below zero.
  ASSERT_TRUE(device_.Write("statechange,601,-125\r"));
  // The minus is passed on as text and counted, so the value's count byte is 4.
  ExpectAtHost(Report('C', "00601", "-125"));
  Quit();
}

TEST_F(IolineTest, HostValuesThatWouldBreakTheLineAreRefused) {
  Start();
  const struct {
    const char* name;
    std::string packet;
    std::string log;
  } cases[] = {
      {"comma in the value", IoCommand('C', "00003", "\x03" "1,2"), "Improper value from the UM, nothing sent."},
      {"count beyond the packet", IoCommand('C', "00003", "\x0F" "1"), "Improper value from the UM, nothing sent."},
      {"carriage return in the number", IoCommand('G', "00\r03"), "Improper I/O number from the UM, nothing sent."},
      {"unknown command", IoCommand('2', "00003"), "Improper command received from the UM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host_.Send(c.packet));
    ExpectLog(c.log, 4);
    // A refused command is still answered, with result 0, so the host is not left waiting for its
    // echo.
    ExpectAtHost(Echo(c.packet, 0));
  }
  // Nothing reached the device; the next good command does.
  const std::string get = IoCommand('G', "00001");
  ASSERT_TRUE(host_.Send(get));
  // The comparison covers everything received since the start, so a byte let through by any
  // refused command would show up here.
  DeviceGets("getio,00001\r");
  Quit();
}

TEST_F(IolineTest, HostileDeviceLinesAreLoggedAndDropped) {
  Start();
  ASSERT_TRUE(device_.Write("state,1a,1\rstatechange,2,x\r"));
  ExpectLog("Malformed I/O line from the Barix, ignored.", 4);
  // Both bad lines came in one write, and each is logged on its own.
  ExpectLog("Malformed I/O line from the Barix, ignored.", 4);
  ASSERT_TRUE(device_.Write(std::string(40, 'z') + "\r"));
  // The log is awaited before the next write because an oversized line drops the rest of its read;
  // "cmderr" arriving in that same read would be lost.
  ExpectLog("Oversized packet received, ignored.", 4);
  ASSERT_TRUE(device_.Write("cmderr\r"));
  ExpectLog("Received Command Error", 4);
  // The driver goes on with the next good line.
  ASSERT_TRUE(device_.Write("state,7,0\r"));
  ExpectAtHost(Report('S', "00007", "0"));
  Quit();
}

TEST_F(IolineTest, DriverCommands) {
  Start();
  // D is a toggle: the first one enters debug mode, the second one below leaves it, and the two
  // messages have different levels.
  ASSERT_TRUE(host_.Send(EncodeCCcm('D')));
  ExpectLog("Entering Debug Mode", 4);
  // Raw data is one line to the device; simulated input is handled as if the
  // device had sent it.
  ASSERT_TRUE(host_.Send(EncodeCCcm('X', "\x07version")));
  ExpectLog("barix: Got request to send raw", 4);
  // The count byte 7 covers "version" only; the carriage return that ends the line is added by the
  // driver.
  DeviceGets("version\r");
  ASSERT_TRUE(host_.Send(EncodeCCcm('x', "\x09state,5,1")));
  ExpectLog("barix: Got request to simulate input", 4);
  // The nine simulated characters take the same path as device data, so they come out as an
  // ordinary report.
  ExpectAtHost(Report('S', "00005", "1"));
  ASSERT_TRUE(host_.Send(EncodeCCcm('D')));
  ExpectLog("Exiting Debug Mode", 2);
  // Letters without a meaning here are taken silently.
  ASSERT_TRUE(host_.Send(EncodeCCcm('R')));
  Quit();
  // Looked at only after the exit, when the driver can send nothing more.
  for (const auto& packet : packets_.Packets()) {
    EXPECT_NE(packet.text, " Unimplemented CCM command--No Action");
  }
}

TEST_F(IolineTest, DeviceClosingEndsTheDriver) {
  Start();
  // No quit is sent here: losing the device link is enough to end the program, and it still exits
  // with status 0.
  device_.CloseClient();
  ExpectLog("Quitting. Unspecified response from port drivers.", 4);
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
}

TEST(IolineStartTest, BannerAndTooFewArguments) {
  const struct {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  } cases[] = {
      {{}, "Barix PNX version 1.0\r", 0},
      {{"127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
      {{"127.0.0.1", "127.0.0.1", "20300", "io"}, "Not enough arguments.  I give up. \n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {ProgramPath("ioline")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    // Waiting for the exit first makes sure the output is complete when it is compared.
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    EXPECT_EQ(driver.Output(), c.output);
  }
}

TEST(IolineStartTest, DeviceThatRefusesEndsWithStatusOne) {
  TcpDevice refusing(TcpDevice::Mode::kRefuse);
  FakeHost host;
  DriverProcess driver({ProgramPath("ioline"), "127.0.0.1", "127.0.0.1", std::to_string(host.Port()), "io",
                        std::to_string(refusing.Port())});
  // The host must be accepted and greeted first, because the program turns to the device only
  // afterwards. A refused connection ends with status 1, unlike a link lost later.
  ASSERT_TRUE(host.Accept());
  EXPECT_EQ(host.ReadGreeting(), "Hello from barix: io");
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
  EXPECT_EQ(driver.Output(), "Unable to open a socket for the Barix.\n");
}

}  // namespace
}  // namespace testsupport
