// The transceiver driver in process: packet streams and the host packets
// they give, the repeat rules on a test clock, and the driver's commands.
#include "cdrivers/rftransceiver/rftransceiver_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/rf/tests/byte_list.h"
#include "cdrivers/common/rf/tests/fake_clock.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

using std::chrono::milliseconds;

// A packet as the transceiver sends it: its length, then its bytes.
std::string Packet(const std::string& bytes) { return static_cast<char>(bytes.size()) + bytes; }

// Lighting type 1: type, subtype, sequence, house letter, unit 1 to 16,
// command, signal.
std::string Lighting1(char house, int unit, int command, int subtype = 0) {
  return Packet(Bytes({0x10, subtype, 0x01, house, unit, command, 0x70}));
}

// Lighting type 2: type, subtype, sequence, four id bytes (the last one
// given), unit 1 to 16, command, level, signal.
std::string Lighting2(int idLast, int unit, int command, int level, int subtype = 0) {
  return Packet(Bytes({0x11, subtype, 0x05, 0x01, 0x23, 0x45, idLast, unit, command, level, 0x70}));
}

// A radio unit's report to the host: "M" for lighting, "S" for security.
std::string Report(char interfaceType, int command, int house, int unit, int level, int p1, int p2) {
  const auto fields = UnitFields(static_cast<char>(command), static_cast<char>(house), static_cast<char>(unit), 0x88,
                                 static_cast<std::uint8_t>(level));
  return testsupport::EncodeCReport(
      WithParams(WithInterface(fields, interfaceType, 'w'), static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p2)),
      "S\r");
}

std::string Raw(const std::string& packet) {
  return std::string("O", 1) + static_cast<char>(packet.size() + 8) + "a0RA\x88" "0" + packet;
}

std::string Log(int level, const std::string& text) {
  return std::string("L", 1) + static_cast<char>(3 + 6 + text.size()) + static_cast<char>(level) + "RFXn: " + text;
}

class RfxTransceiverTest : public ::testing::Test {
 protected:
  RfxTransceiverTest() : host_(kRFXnProfile), driver_(clock_.Source()) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
  }
  ~RfxTransceiverTest() override { InstallDevice(nullptr); }

  void FromTransceiver(const std::string& bytes) {
    driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void Command(char letter, const std::string& body = "") {
    HostPacket packet = Ccm(letter, body + "\r");
    ASSERT_TRUE(driver_.HandleCCM(packet)) << letter;
  }
  std::string AtTransceiver() {
    std::string bytes;
    testsupport::ReadAvailable(device_.get(), bytes);
    return bytes;
  }

  FakeClock clock_;
  HostCapture host_;
  rt::UniqueFd device_;
  cRfxTransceiver driver_;
};

TEST_F(RfxTransceiverTest, PacketsGiveTheirReports) {
  struct Case {
    const char* name;
    std::string stream;
    std::string toHost;
  };
  const std::string temperature = Packet(Bytes({0x50, 0x01, 0x00, 0x12, 0x34, 0x00, 0xAB, 0x89}));
  const std::string a1On = Lighting1('A', 1, 1);
  const Case cases[] = {
      // Position 7 lies past a lighting type 1 packet: 0.
      {"A1 ON", a1On, Report('M', '2', 0, 0, 1, 0, 0)},
      {"P16 OFF, subtype 3", Lighting1('P', 16, 0, 3), Report('M', '3', 15, 15, 1, 3, 0)},
      {"C5 DIM", Lighting1('C', 5, 2), Report('M', '4', 2, 4, 1, 0, 0)},
      {"D9 BRIGHT", Lighting1('D', 9, 3), Report('M', '5', 3, 8, 1, 0, 0)},
      {"all units off", Lighting1('E', 1, 5), Report('M', '0', 4, 0, 1, 0, 0)},
      {"all lights on", Lighting1('E', 1, 6), Report('M', '1', 4, 0, 1, 0, 0)},
      {"lighting 1, command 4", Lighting1('A', 1, 4), Log(4, "Unknown command received for lighting type 1")},
      {"lighting 1, command 7", Lighting1('A', 1, 7), Log(4, "Unknown command received for lighting type 1")},
      {"lighting 1, house Q", Lighting1('Q', 1, 1), Log(2, "Un-handled house or unit in lighting type 1 -- ignored.")},
      {"lighting 1, unit 0", Lighting1('A', 0, 1), Log(2, "Un-handled house or unit in lighting type 1 -- ignored.")},
      {"lighting 1, unit 17", Lighting1('A', 17, 1), Log(2, "Un-handled house or unit in lighting type 1 -- ignored.")},
      // The house is the low four bits of the id; byte 12 the subtype,
      // byte 13 the id's last byte.
      {"lighting 2 on", Lighting2(0x93, 2, 1, 0x0F, 1), Report('M', '2', 3, 1, 0x0F, 0x01, 0x93)},
      {"lighting 2 off", Lighting2(0x40, 1, 0, 0), Report('M', '3', 0, 0, 0, 0, 0x40)},
      {"lighting 2 set level", Lighting2(0x4C, 9, 2, 7), Report('M', '4', 12, 8, 7, 0, 0x4C)},
      {"lighting 2 group off", Lighting2(0x3F, 16, 3, 0), Report('M', '0', 15, 15, 0, 0, 0x3F)},
      {"lighting 2 group on", Lighting2(0x3F, 16, 4, 0), Report('M', '1', 15, 15, 0, 0, 0x3F)},
      {"lighting 2 set group level", Lighting2(0x3F, 16, 5, 12), Report('M', '4', 15, 15, 12, 0, 0x3F)},
      {"lighting 2, command 6", Lighting2(0x03, 2, 6, 0), Log(4, "Illegal command received for lighting type 2")},
      {"lighting 2, unit 0", Lighting2(0x03, 0, 1, 0), Log(2, "Un-handled house or unit in lighting type 2 -- ignored.")},
      {"lighting 2, unit 17", Lighting2(0x03, 17, 1, 0), Log(2, "Un-handled house or unit in lighting type 2 -- ignored.")},
      // Answers to the start-up commands are only logged in debug mode.
      {"status answer", Packet(Bytes({0x01, 0x00, 0x01, 0x02, 0x53, 0x45})), ""},
      {"receiver answer", Packet(Bytes({0x02, 0x01, 0x02, 0x00})), ""},
      {"temperature", temperature, Raw(temperature)},
      {"same temperature twice in a burst", temperature + temperature, Raw(temperature)},
      {"rain", Packet(Bytes({0x55, 0x02, 0x09, 0x11})), Raw(Packet(Bytes({0x55, 0x02, 0x09, 0x11})))},
      {"a long temperature packet is reported whole", Packet(std::string(1, '\x52') + std::string(19, '\x33')),
       Raw(Packet(std::string(1, '\x52') + std::string(19, '\x33')))},
      {"unhandled type, then the next packet", Packet(Bytes({0x40, 0x01, 0x02})) + a1On,
       Log(2, "Un-handled message type received -- ignored.") + Report('M', '2', 0, 0, 1, 0, 0)},
      {"length 0 skipped", Bytes({0}) + a1On, Report('M', '2', 0, 0, 1, 0, 0)},
      {"oversized length skipped", Bytes({0x40}) + std::string(0x40, '\x07') + a1On, Report('M', '2', 0, 0, 1, 0, 0)},
      {"negative length dropped", Bytes({0xC7}) + a1On, Report('M', '2', 0, 0, 1, 0, 0)},
  };
  for (const auto& c : cases) {
    cRfxTransceiver driver(clock_.Source());
    driver.DeviceInput(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size());
    EXPECT_EQ(host_.Take(), c.toHost) << c.name;
  }
}

// Noise the transceiver frames as a packet of a type this driver does not
// handle, whatever its length and content, costs no report after it; and
// houses and units past 9 are plain numbers like the rest.
TEST_F(RfxTransceiverTest, EveryPacketAfterUnhandledPacketsOfAnyLengthIsReported) {
  // Content that would read as lighting packets if the reader lost the
  // junk packet's length.
  const std::string lookalike = Lighting1('A', 1, 1);
  const std::string k12On = Lighting1('K', 12, 1);
  const std::string p16Off = Lighting1('P', 16, 0);
  for (std::size_t length = 1; length <= kPacketBufferSize; ++length) {
    std::string junk = "\x40";
    while (junk.size() < length) junk += lookalike;
    junk.resize(length);
    FromTransceiver(Packet(junk) + k12On + Packet(junk) + Packet(junk) + p16Off);
    EXPECT_EQ(host_.Take(), Log(2, "Un-handled message type received -- ignored.") + Report('M', '2', 10, 11, 1, 0, 0) +
                                Log(2, "Un-handled message type received -- ignored.") +
                                Log(2, "Un-handled message type received -- ignored.") +
                                Report('M', '3', 15, 15, 1, 0, 0))
        << "junk of " << length << " bytes";
  }
}

TEST_F(RfxTransceiverTest, SecurityPacketIsReportedOnItsSecondReceptionOncePerWindow) {
  // Identifier 0x3A at position 3, status 0x84 at position 6.
  const std::string door = Packet(Bytes({0x20, 0x00, 0x01, 0x3A, 0x00, 0x00, 0x84, 0x50}));
  FromTransceiver(door);
  EXPECT_EQ(host_.Take(), "");
  FromTransceiver(door);
  EXPECT_EQ(host_.Take(), Report('S', 0x84, '3', 'A', 1, 0, 0));
  clock_.Advance(milliseconds(599));
  FromTransceiver(door);
  EXPECT_EQ(host_.Take(), "");
  clock_.Advance(milliseconds(1));
  FromTransceiver(door);
  EXPECT_EQ(host_.Take(), Report('S', 0x84, '3', 'A', 1, 0, 0));
}

TEST_F(RfxTransceiverTest, QuietSecondLetsTheSameReadingThroughAndDropsAPartPacket) {
  const std::string rain = Packet(Bytes({0x55, 0x02, 0x09, 0x11}));
  FromTransceiver(rain);
  EXPECT_EQ(host_.Take(), Raw(rain));
  clock_.Advance(milliseconds(5000));  // the window plays no part
  FromTransceiver(rain);
  EXPECT_EQ(host_.Take(), "");
  FromTransceiver(rain.substr(0, 2));
  driver_.Idle();
  Command('D');  // debug on
  host_.Take();
  FromTransceiver(rain);
  const std::string received = host_.Take();
  EXPECT_NE(received.find(Raw(rain)), std::string::npos);
  EXPECT_NE(received.find(Log(4, "Found type Rain.")), std::string::npos);
}

TEST_F(RfxTransceiverTest, DebugLinesTellWhyALengthWasRefused) {
  Command('D');
  host_.Take();
  FromTransceiver(Bytes({0x00, 0x21}) + std::string(0x21, '\x01') + Bytes({0x90}));
  const auto logs = host_.Logs();
  const std::vector<std::pair<int, std::string>> expected = {
      {4, "RFXn: Packet length 0 -- skipped"},
      {4, "RFXn: Packet length 33 does not fit -- packet skipped"},
      {4, "RFXn: Packet length 144 is not a length -- byte dropped"},
  };
  std::vector<std::pair<int, std::string>> refusals;
  for (const auto& log : logs) {
    if (log.second.find("Packet length") != std::string::npos) refusals.push_back(log);
  }
  EXPECT_EQ(refusals, expected);
}

TEST_F(RfxTransceiverTest, OnlyTheSharedLettersAreTaken) {
  for (const char letter : {'E', 'G', 'H', 'I', 'A', 'M', 'Z'}) Command(letter);
  EXPECT_EQ(host_.Take(), "");
  EXPECT_EQ(AtTransceiver(), "");

  Command('P');
  EXPECT_EQ(host_.Take(), "");
  const std::string door = Packet(Bytes({0x20, 0x00, 0x01, 0x3A, 0x00, 0x00, 0x84, 0x50}));
  FromTransceiver(door);
  Command('P');
  EXPECT_EQ(host_.Take(), Log(2, "We have definitely seen good signals from this RFX."));

  Command('X', "\x04" "F02C");
  EXPECT_EQ(AtTransceiver(), Bytes({0xF0, 0x2C}));
  Command('x', "\x10" "0710000141010170");
  EXPECT_EQ(host_.Take(), Log(4, "Got request to simulate input") + Report('M', '2', 0, 0, 1, 0, 0));
}

// The reset goes out at start and the pause runs on the driver's clock: the
// loop wakes when it ends, what the transceiver sends meanwhile is dropped,
// and only then is it asked for its status and started.
TEST_F(RfxTransceiverTest, StartUpResetsPausesThenStartsTheReceiver) {
  const std::string reset = Bytes({0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string getStatus = Bytes({0x0D, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string startReceiver = Bytes({0x0D, 0, 0, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  driver_.StartDevice();
  EXPECT_EQ(AtTransceiver(), reset);
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 0);
  EXPECT_EQ(driver_.SelectTimeout().tv_usec, 500000);

  clock_.Advance(milliseconds(499));
  EXPECT_EQ(driver_.SelectTimeout().tv_usec, 1000);
  // Half a packet, then a whole one: both leftovers of the reset.
  FromTransceiver(Lighting1('A', 1, 1).substr(0, 3));
  driver_.BeforeWait();
  FromTransceiver(Lighting1('B', 2, 1));
  EXPECT_EQ(AtTransceiver(), "");
  EXPECT_EQ(host_.Take(), "");

  clock_.Advance(milliseconds(1));
  driver_.BeforeWait();
  EXPECT_EQ(AtTransceiver(), getStatus + startReceiver);
  EXPECT_EQ(host_.Take(), Log(2, "Ready !"));
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 1);
  driver_.BeforeWait();
  EXPECT_EQ(AtTransceiver(), "") << "started once";

  FromTransceiver(Lighting1('C', 3, 1));
  EXPECT_EQ(host_.Take(), Report('M', '2', 2, 2, 1, 0, 0));
}

}  // namespace
