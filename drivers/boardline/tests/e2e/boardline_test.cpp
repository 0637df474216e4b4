// boardline end to end: the program against a fake host and a fake board,
// one body run over each transport (pseudo-terminal and loopback TCP), plus
// what needs no board.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

const std::string kGreeting = "arduino:e2e";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- without a board ---------------------------------------------------------

TEST(BoardlineBanner, MissingCommandLinePositionsAreAnUnhandledErrorNotACrash) {
  const std::vector<std::vector<std::string>> lines = {
      {ProgramPath("boardline")},
      {ProgramPath("boardline"), "ttyS0", "127.0.0.1"},
      {ProgramPath("boardline"), "IP", "127.0.0.1", "1"},
  };
  for (const auto& line : lines) {
    DriverProcess driver(line);
    const auto status = driver.WaitForExit();
    ASSERT_TRUE(status.has_value()) << line.size();
    EXPECT_EQ(*status, 1) << line.size();
    EXPECT_EQ(driver.Output(), "unhandeled exception handling.\n") << line.size();
  }
}

TEST(BoardlineDevice, MissingSerialPortEndsTheDriver) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start(
      {ProgramPath("boardline"), "/dev/no-such-board", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
      kGreeting));
  EXPECT_TRUE(driver.ExpectLog("arduino: unable to find a serial port named: /dev/no-such-board", 4));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

// --- one body per transport ------------------------------------------------

// The fixture of every body run over a transport.
class BoardlineOnABoard : public ::testing::Test {
 protected:
  virtual Transport TransportOf() const = 0;

  void SetUp() override {
    device_ = MakeLineDevice(TransportOf());
    ASSERT_TRUE(device_->IsReady());
    const auto line =
        device_->CommandLine(ProgramPath("boardline"), driver_.HostPositions("e2e"), DeviceAt::ThirdAndSecondLast);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    ASSERT_TRUE(driver_.ExpectLog("Arduino Opening device....", 1));
    ASSERT_TRUE(AwaitDriverObject()) << Transcript(Stream().Packets());
  }

  // Until the driver object exists, the board's lines are dropped and the
  // host's unit commands ignored; over TCP the port's open wait can take a
  // while. A line reported back shows the object is there.
  bool AwaitDriverObject() {
    const Deadline deadline(5s);
    while (!deadline.Passed()) {
      if (!device_->Write("sync=on\r")) return false;
      if (Stream().WaitForKey("ON", {{"addr", "sync"}}, 200ms)) return true;
    }
    return false;
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  bool BoardGets(const std::string& bytes, std::chrono::milliseconds timeout = 5s) {
    return device_->WaitForReceived([&](const std::string& got) { return Contains(got, bytes); }, timeout);
  }

  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

class BoardlineTest : public BoardlineOnABoard, public ::testing::WithParamInterface<Transport> {
 protected:
  Transport TransportOf() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Transports, BoardlineTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(BoardlineTest, BoardLinesBecomeOnOffValueAndDescriptionReports) {
  ASSERT_TRUE(device_->Write("lamp=on\rporch light=OFF\r\ntemp=21.5\rdoor=open\rk\xc3\xbc" "che=\xe2\x82\xac\r"));
  EXPECT_TRUE(Stream().WaitForKey("ON", {{"addr", "lamp"}})) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForKey("OFF", {{"addr", "porch light"}})) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForKey("SetValue", {{"addr", "temp"}, {"Valu", "21.5"}})) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForKey("SetDesc", {{"addr", "door"}, {"DATA", "open"}})) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForKey("SetDesc", {{"addr", "k\xc3\xbc" "che"}, {"DATA", "\xe2\x82\xac"}}))
      << Transcript(Stream().Packets());
}

TEST_P(BoardlineTest, LineSplitAcrossReadsIsOneLine) {
  // The first report proves the driver has read the first half before the
  // second is written.
  ASSERT_TRUE(device_->Write("lamp=on\rdo"));
  ASSERT_TRUE(Stream().WaitForKey("ON", {{"addr", "lamp"}}));
  ASSERT_TRUE(device_->Write("or=open\r"));
  EXPECT_TRUE(Stream().WaitForKey("SetDesc", {{"addr", "door"}, {"DATA", "open"}})) << Transcript(Stream().Packets());
}

TEST_P(BoardlineTest, CarriageReturnAndLineFeedSplitAcrossReadsEndOneLine) {
  ASSERT_TRUE(device_->Write("lamp=on\r"));
  ASSERT_TRUE(Stream().WaitForKey("ON", {{"addr", "lamp"}}));
  // The line feed of that line end comes with the next line, which must not
  // lose its address to it.
  ASSERT_TRUE(device_->Write("\nfan=off\r\n"));
  EXPECT_TRUE(Stream().WaitForKey("OFF", {{"addr", "fan"}})) << Transcript(Stream().Packets());
  for (const auto& packet : Stream().Pump()) EXPECT_NE(packet.level, 4) << Describe(packet);
}

TEST_P(BoardlineTest, LinesWithoutAValueOrAddressAreLoggedNotReported) {
  ASSERT_TRUE(device_->Write("sketch v2 started\r=5\r"));
  EXPECT_TRUE(driver_.ExpectLog("sketch v2 started", 4));
  EXPECT_TRUE(driver_.ExpectLog("arduino: line without an address dropped: (=5)", 4));
  for (const auto& packet : Stream().Pump()) {
    if (packet.IsKeyValue()) {
      EXPECT_EQ(packet.Key("addr"), "sync") << Describe(packet);
    }
  }
}

TEST_P(BoardlineTest, HostOnOffAndSetValueBecomeBoardLinesAndAreAcknowledged) {
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", "5"}})));
  EXPECT_TRUE(Stream().WaitForKey("ACK", {{"PkID", "5"}})) << Transcript(Stream().Packets());
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "OFF"}, {"addr", "porch light"}, {"PkID", "6"}})));
  EXPECT_TRUE(Stream().WaitForKey("ACK", {{"PkID", "6"}})) << Transcript(Stream().Packets());
  ASSERT_TRUE(
      driver_.Host().Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", "50"}, {"PkID", "7"}})));
  EXPECT_TRUE(Stream().WaitForKey("ACK", {{"PkID", "7"}})) << Transcript(Stream().Packets());
  // Nothing went to the board at start-up, and the lines end with a
  // carriage return only.
  const std::string expected = "lamp=on\rporch light=off\rdimmer=50\r";
  EXPECT_TRUE(BoardGets(expected)) << Printable(device_->Received());
  EXPECT_EQ(device_->Received(), expected);
}

TEST_P(BoardlineTest, HostileValueAndOtherCommandsAreRefusedWithoutAcknowledgement) {
  ASSERT_TRUE(driver_.Host().Send(
      EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", "5\rlamp=on"}, {"PkID", "8"}})));
  EXPECT_TRUE(Stream().WaitForLog("arduino: refused SetValue: a line end in its address or value"))
      << Transcript(Stream().Packets());
  EXPECT_TRUE(driver_.ExpectLog("error handling command", 4));
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "blink"}, {"addr", "lamp"}, {"PkID", "9"}})));
  EXPECT_TRUE(driver_.ExpectLog("error handling command", 4));
  // The board would read unit "a", or no unit at all.
  const struct {
    std::string addr, pkid, line;
  } bad_addresses[] = {
      {"a=b", "11", "arduino: refused ON: an empty address or one holding \"=\" ( 61 3D 62)"},
      {"", "12", "arduino: refused ON: an empty address or one holding \"=\" ()"},
  };
  for (const auto& bad : bad_addresses) {
    ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", bad.addr}, {"PkID", bad.pkid}})));
    EXPECT_TRUE(driver_.ExpectLog(bad.line, 4));
    EXPECT_TRUE(driver_.ExpectLog("error handling command", 4));
  }
  // A good command afterwards shows that nothing before it reached the board.
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", "10"}})));
  EXPECT_TRUE(Stream().WaitForKey("ACK", {{"PkID", "10"}}));
  EXPECT_TRUE(BoardGets("lamp=on\r"));
  EXPECT_EQ(device_->Received(), "lamp=on\r");
  for (const auto& packet : Stream().Pump()) {
    if (packet.Key("mcmd") == "ACK") {
      EXPECT_EQ(packet.Key("PkID"), "10");
    }
  }
}

TEST_P(BoardlineTest, DebugCommandTellsTheHostThenTheBoard) {
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  EXPECT_TRUE(BoardGets("debug=on\r"));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE OFF", 4));
  EXPECT_TRUE(BoardGets("debug=off\r"));
  EXPECT_EQ(device_->Received(), "debug=on\rdebug=off\r");
}

TEST_P(BoardlineTest, RawDataReachesTheBoardUnchanged) {
  const std::string raw = "\x00\x01\r\n\x7f\xff=X"s;
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  // Debug mode begins once the board has its line.
  EXPECT_TRUE(BoardGets("debug=on\r"));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcmRaw(raw)));
  EXPECT_TRUE(driver_.ExpectLog("send raw data ( 00 01 0D 0A 7F FF 3D 58)", 2));
  EXPECT_TRUE(BoardGets(raw)) << Printable(device_->Received());
  EXPECT_EQ(device_->Received(), "debug=on\r" + raw);
}

TEST_P(BoardlineTest, QuitCommandEndsTheDriver) {
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(driver_.ExpectLog("The arduino pnx has been asked to quit. (2)", 2));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

TEST_P(BoardlineTest, BoardGoingAwayEndsTheDriverWithItsLine) {
  device_->GoAway();
  const auto line = Stream().WaitForLog("system error from arduino port: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

// --- a burst the board takes ---------------------------------------------------

struct BurstCase {
  Transport transport;
  // Bytes of each board line, its carriage return included.
  size_t lineBytes;
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << NameOf(c.transport) << " " << c.lineBytes; }

class BoardlineBurst : public BoardlineOnABoard, public ::testing::WithParamInterface<BurstCase> {
 protected:
  Transport TransportOf() const override { return GetParam().transport; }
};

// "SetValue" for unit `i`, whose board line is `lineBytes` long: the
// address, "=", a value of digits and the carriage return.
std::pair<std::string, std::string> BurstCommand(size_t i, size_t lineBytes) {
  const std::string address = "u" + std::to_string(i % 10);
  const size_t valueBytes = lineBytes - address.size() - 2;
  std::string value = std::to_string(i);
  value = std::string(valueBytes - std::min(valueBytes, value.size()), '0') + value.substr(0, valueBytes);
  const std::string packet =
      EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", address}, {"Valu", value}, {"PkID", std::to_string(i)}});
  return {packet, address + "=" + value + "\r"};
}

INSTANTIATE_TEST_SUITE_P(TransportsAndLines, BoardlineBurst,
                         ::testing::Values(BurstCase{Transport::Pty, 5}, BurstCase{Transport::Pty, 33},
                                           BurstCase{Transport::Tcp, 5}, BurstCase{Transport::Tcp, 33}),
                         [](const auto& info) {
                           return std::string(NameOf(info.param.transport)) + "_" +
                                  std::to_string(info.param.lineBytes) + "ByteLines";
                         });

// A host that sends ten thousand commands in one write, to a board that
// reads what has come every 20 ms: the board takes them all within a
// second or two, so none is refused and each is acknowledged once, in the
// host's order.
TEST_P(BoardlineBurst, TenThousandCommandsInOneWriteAreAllAcknowledged) {
  constexpr size_t kCommands = 10000;
  const size_t line_bytes = GetParam().lineBytes;
  std::string burst;
  std::string at_board;
  for (size_t i = 0; i < kCommands; ++i) {
    const auto [packet, line] = BurstCommand(i, line_bytes);
    ASSERT_EQ(line.size(), line_bytes);
    burst += packet;
    at_board += line;
  }
  const size_t board_before = device_->Received().size();
  device_->ReadEvery(20ms);
  ASSERT_TRUE(driver_.Host().Send(burst));

  std::vector<std::string> acknowledged;
  std::vector<std::string> refused;
  size_t looked_at = 0;
  const Deadline deadline(30s);
  while (acknowledged.size() + refused.size() < kCommands && !deadline.Passed()) {
    driver_.Host().WaitUntil([] { return false; }, 20ms);
    const std::vector<HostPacket>& packets = Stream().Pump();
    for (; looked_at < packets.size(); ++looked_at) {
      const HostPacket& packet = packets[looked_at];
      if (packet.IsKeyValue() && packet.Key("mcmd") == "ACK") acknowledged.push_back(packet.Key("PkID"));
      if (packet.IsLog() && Contains(packet.text, "write refused")) refused.push_back(packet.text);
    }
  }
  EXPECT_EQ(acknowledged.size(), kCommands) << refused.size() << " refused, the first: "
                                            << (refused.empty() ? "" : refused.front());
  EXPECT_TRUE(refused.empty()) << refused.front();
  for (size_t i = 0; i < acknowledged.size(); ++i) {
    ASSERT_EQ(acknowledged[i], std::to_string(i)) << "acknowledged out of the host's order";
  }
  EXPECT_TRUE(BoardGets(at_board)) << device_->Received().size() - board_before << " of " << at_board.size();
}

}  // namespace
}  // namespace testsupport
