// The host socket on a real loopback connection: greeting, cutting the host's
// byte stream into packets, log packets, and the end of the link.
#include "hostlink/device_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"

namespace {

using namespace hostlink_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DeviceSocketTest = HostLinkTest;

// A key/value packet of exactly `total` bytes (at least 18): "mcmd" = "ON"
// and "DATA" filled up with letters.
std::string KeyValueOfLength(size_t total, int flags = testsupport::kKeyValueLittleEndian) {
  const std::string packet =
      testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"DATA", std::string(total - 18, 'd')}}, flags);
  EXPECT_EQ(packet.size(), total);
  return packet;
}

// The same packet with its length field written most significant byte first.
std::string WithBigEndianLength(std::string packet) {
  std::swap(packet[1], packet[2]);
  return packet;
}

std::vector<std::string> RawOf(const std::vector<cQuillardCommand>& commands) {
  std::vector<std::string> raw;
  for (const auto& command : commands) raw.push_back(command.RawCommonCommand);
  return raw;
}

// A text of `size` letters that shows where it was cut.
std::string Letters(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// ---------------------------------------------------------------------------
// Connection

TEST_F(DeviceSocketTest, GreetsWithTagAndConnectionIdThenTheConnectingLine) {
  struct Row {
    Program program;
    std::string greeting;
    std::vector<std::string> then;
  };
  const Row rows[] = {
      {Program::GatewayLink, "Vera:id", {"L2 Vera PNX connecting..."}},
      {Program::LampBridge, "PhillipsHue:id", {}},
      {Program::ThermoLine, "qtherm:id", {"L2 QTherm PNX connecting..."}},
      {Program::DetectorLink, "arduino:id", {"L2 rosim PNX connecting..."}},
      {Program::BoardLine, "arduino:id", {"L2 arduino PNX connecting..."}},
      {Program::TagReader, "RFID:id", {"L2 RFID PNX connecting..."}},
      {Program::RangeFinder, "MaxSonar:id", {"L2 MaxSonar PNX connecting..."}},
      {Program::MeterLine, "multimeter 0.0:id", {"L2 Multimeter PNX connecting..."}},
      {Program::ShadeLine, "SOMFY:id", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(NameOf(row.program));
    ASSERT_TRUE(Connect(row.program));
    EXPECT_EQ(greeting_, row.greeting);
    EXPECT_EQ(TakeOutput(), row.then);
  }
}

TEST_F(DeviceSocketTest, EmptyAddressMeansTheLocalHost) {
  ASSERT_TRUE(Connect(Program::ThermoLine, ""));
  EXPECT_EQ(greeting_, "qtherm:id");
}

// ---------------------------------------------------------------------------
// Framing

TEST_F(DeviceSocketTest, TwoPacketsInOneWriteAreDispatchedInOrder) {
  struct Row {
    Program program;
    std::string first;
    std::string second;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {Program::GatewayLink, KeyValueOfLength(20), UnitPacket('2'), {}},
      {Program::LampBridge, UnitPacket('2'), KeyValueOfLength(20), {}},
      {Program::TagReader, KeyValueOfLength(20), UnitPacket('2'), {"L1 we think we're in a multipacket"}},
      {Program::MeterLine, WithBigEndianLength(KeyValueOfLength(20, 0)), UnitPacket('2'), {}},
      {Program::RangeFinder, UnitPacket('2'), UnitPacket('3'), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(NameOf(row.program));
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();
    ASSERT_TRUE(Send(row.first + row.second));
    ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
    EXPECT_THAT(RawOf(handed_), ElementsAre(row.first, row.second));
    EXPECT_EQ(TakeOutput(), row.lines);
    EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
  }
}

TEST_F(DeviceSocketTest, PacketSplitAcrossWritesIsDispatchedOnceWhenComplete) {
  struct Row {
    const char* name;
    Program program;
    std::string packet;
    size_t firstWrite;
  };
  const Row rows[] = {
      {"common, after the header", Program::GatewayLink, UnitPacket('2'), 1},
      {"common, in the middle", Program::LampBridge, UnitPacket('2'), 9},
      {"common in the program without key/value packets", Program::RangeFinder, UnitPacket('2'), 1},
      {"key/value, after the header", Program::GatewayLink, KeyValueOfLength(20), 1},
      // "J" and three bytes: the low length byte alone (0, 2, 4) would not
      // frame the packet, so the framing must wait for a fifth byte.
      {"key/value of 256 bytes, J + 3", Program::GatewayLink, KeyValueOfLength(256), 4},
      {"key/value of 258 bytes, J + 3", Program::LampBridge, KeyValueOfLength(258), 4},
      {"key/value of 260 bytes, J + 3", Program::ThermoLine, KeyValueOfLength(260), 4},
      {"big-endian key/value of 260 bytes, J + 3", Program::MeterLine, WithBigEndianLength(KeyValueOfLength(260, 0)),
       4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();
    const std::string first = row.packet.substr(0, row.firstWrite);
    ASSERT_TRUE(Send(first));
    ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes() == first; }));
    EXPECT_THAT(handed_, IsEmpty());

    ASSERT_TRUE(Send(row.packet.substr(row.firstWrite)));
    ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
    EXPECT_THAT(RawOf(handed_), ElementsAre(row.packet));
    EXPECT_THAT(TakeOutput(), IsEmpty());
    EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
  }
}

TEST_F(DeviceSocketTest, IncompleteKeyValuePacketWaitsForItsLastByte) {
  // A key/value packet of 37 bytes arriving as 10, 10 and 17 bytes; the
  // lines each program logs after each write.
  struct Row {
    Program program;
    std::vector<std::string> afterFirst, afterSecond, afterLast;
  };
  const std::string incomplete10 = "bufflength is 10 packet length is: 37";
  const std::string incomplete20 = "bufflength is 20 packet length is: 37";
  const std::string announced = "L1 we think we're in a multipacket";
  const Row rows[] = {
      {Program::GatewayLink, {"WrtL2 " + incomplete10}, {"WrtL2 " + incomplete20}, {}},
      {Program::LampBridge, {"L2 " + incomplete10}, {"L2 " + incomplete20}, {}},
      {Program::ThermoLine, {"L2 " + incomplete10}, {"L2 " + incomplete20}, {}},
      {Program::DetectorLink, {"L2 " + incomplete10}, {"L2 " + incomplete20}, {}},
      {Program::BoardLine, {"L2 " + incomplete10}, {"L2 " + incomplete20}, {}},
      {Program::ShadeLine, {"L2 " + incomplete10}, {"L2 " + incomplete20}, {}},
      {Program::TagReader, {announced}, {announced}, {announced}},
      {Program::MeterLine, {}, {}, {}},
  };
  const std::string packet = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"PkID", "7"}, {"addr", "kitchen lamp"}});
  ASSERT_EQ(packet.size(), 37u);
  for (const auto& row : rows) {
    SCOPED_TRACE(NameOf(row.program));
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();

    ASSERT_TRUE(Send(packet.substr(0, 10)));
    ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes().size() == 10; }));
    EXPECT_EQ(TakeOutput(), row.afterFirst);

    ASSERT_TRUE(Send(packet.substr(10, 10)));
    ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes().size() == 20; }));
    EXPECT_EQ(TakeOutput(), row.afterSecond);
    EXPECT_THAT(handed_, IsEmpty());

    ASSERT_TRUE(Send(packet.substr(20)));
    ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
    EXPECT_EQ(TakeOutput(), row.afterLast);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].RawCommonCommand, packet);
  }
}

TEST_F(DeviceSocketTest, LengthThatFramesNothingEmptiesTheBufferAndLaterPacketsStillWork) {
  struct Row {
    Program program;
    const char* bad;
    std::string packet;
    std::vector<std::string> lines;
  };
  const std::string zeroLength("X\0abc", 5);
  const std::string keyValueLength2("J\x02\x00\x80mcmd", 8);
  const std::string unreadable = "unable to parse multipacket";
  const std::string announced = "L1 we think we're in a multipacket";
  const Row rows[] = {
      {Program::GatewayLink, "common length 0", zeroLength, {"L4 vera: Received malformed packet from host"}},
      {Program::LampBridge,
       "common length 0",
       zeroLength,
       {"L4 Phillips Hue Bridge: Received malformed packet from host"}},
      {Program::ThermoLine, "common length 0", zeroLength, {"L4 QTherm: Received malformed packet from host"}},
      {Program::DetectorLink, "common length 0", zeroLength, {"L4 rosim: Received malformed packet from host"}},
      {Program::BoardLine, "common length 0", zeroLength, {"L4 arduino: Received malformed packet from host"}},
      {Program::TagReader, "common length 0", zeroLength, {"L4 RFID: Received malformed packet from host"}},
      {Program::RangeFinder, "common length 0", zeroLength, {"L4 MaxSonar: Received malformed packet from host"}},
      {Program::MeterLine, "common length 0", zeroLength, {"L4 Received malformed packet from host"}},
      {Program::ShadeLine, "common length 0", zeroLength, {"L4 somfy: Received malformed packet from host"}},
      {Program::GatewayLink, "common length 1", std::string("X\x01" "abc", 5),
       {"L4 vera: Received malformed packet from host"}},
      {Program::LampBridge, "common length 1", std::string("X\x01" "abc", 5),
       {"L4 Phillips Hue Bridge: Received malformed packet from host"}},
      {Program::GatewayLink, "key/value length 2", keyValueLength2, {"WrtL1 vera: " + unreadable}},
      {Program::LampBridge, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
      {Program::ThermoLine, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
      {Program::DetectorLink, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
      {Program::BoardLine, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
      {Program::TagReader, "key/value length 2", keyValueLength2, {announced, "L1 " + unreadable}},
      {Program::MeterLine, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
      {Program::ShadeLine, "key/value length 2", keyValueLength2, {"L1 " + unreadable}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(NameOf(row.program)) + ", " + row.bad);
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();
    // The packet after the bad one in the same write cannot be trusted to
    // start where it seems to and goes with the rest.
    ASSERT_TRUE(Send(row.packet + UnitPacket('2')));
    ASSERT_TRUE(AwaitPackets(row.lines.size()));
    EXPECT_EQ(TakeOutput(), row.lines);
    EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
    EXPECT_THAT(handed_, IsEmpty());

    ASSERT_TRUE(Send(UnitPacket('3')));
    ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].Command, "3");
  }
}

TEST_F(DeviceSocketTest, UnreadablePacketEmptiesTheBufferOnlyInGatewayLink) {
  struct Row {
    Program program;
    std::string line;
    bool followingPacketDispatched;
  };
  const Row rows[] = {
      {Program::GatewayLink, "L4 vera: Received malformed packet from host", false},
      {Program::LampBridge, "L4 Phillips Hue Bridge: Received malformed packet from host", true},
      {Program::ThermoLine, "L4 QTherm: Received malformed packet from host", true},
      {Program::DetectorLink, "L4 rosim: Received malformed packet from host", true},
      {Program::BoardLine, "L4 arduino: Received malformed packet from host", true},
      {Program::TagReader, "L4 RFID: Received malformed packet from host", true},
      {Program::RangeFinder, "L4 MaxSonar: Received malformed packet from host", true},
      {Program::MeterLine, "L4 Received malformed packet from host", true},
      {Program::ShadeLine, "L4 somfy: Received malformed packet from host", true},
  };
  testsupport::CommonFields fields;
  fields.command = '2';
  for (const char header : {'Q', 'E'}) {
    const std::string bad = testsupport::EncodeCommon(fields, header);
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(NameOf(row.program)) + ", header " + header);
      ASSERT_TRUE(Connect(row.program));
      TakeOutput();
      ASSERT_TRUE(Send(bad + UnitPacket('2')));
      ASSERT_TRUE(AwaitPackets(1));
      // The line is written inside the data event, so the event is over.
      EXPECT_EQ(TakeOutput(), std::vector<std::string>{row.line});
      EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
      EXPECT_EQ(handed_.size(), row.followingPacketDispatched ? 1u : 0u);

      handed_.clear();
      ASSERT_TRUE(Send(UnitPacket('3')));
      ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
      EXPECT_EQ(handed_[0].Command, "3");
    }
  }
}

TEST_F(DeviceSocketTest, MeterLineTakesTheLengthByteOrderFromTheFlags) {
  struct Row {
    const char* name;
    std::string packet;
  };
  const std::string bigEndian = WithBigEndianLength(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}}, 0));
  std::string lowerCaseHeader = bigEndian;
  lowerCaseHeader[0] = 'j';
  const Row rows[] = {
      {"bit 7 clear, big-endian length", bigEndian},
      {"bit 7 clear, header j", lowerCaseHeader},
      {"bit 7 set, little-endian length", testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(Program::MeterLine));
    TakeOutput();
    ASSERT_TRUE(Send(row.packet + UnitPacket('2')));
    ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
    EXPECT_THAT(RawOf(handed_), ElementsAre(row.packet, UnitPacket('2')));
    // The value lengths follow the flags too, so every form reads back.
    EXPECT_EQ(handed_[0].GetMulti("mcmd"), "ON");
    EXPECT_EQ(handed_[0].GetMulti("addr"), "A1");
  }
}

TEST_F(DeviceSocketTest, DispatchThatRunsTheEventLoopFindsTheNextPacketAtTheHead) {
  ASSERT_TRUE(Connect(Program::GatewayLink));
  const std::string second = UnitPacket('2');
  std::vector<std::string> order;
  std::string headDuringFirst;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    order.push_back("begin " + command.Command);
    if (command.Command == "1") {
      headDuringFirst = Socket().PendingBytes();
      // The rest of the next packet arrives while this one is handled.
      EXPECT_TRUE(Send(second.substr(5)));
      EXPECT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    }
    order.push_back("end " + command.Command);
    return CommandSupportModule::UnitResult::Silent;
  });
  ASSERT_TRUE(Send(UnitPacket('1') + second.substr(0, 5)));
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(headDuringFirst, second.substr(0, 5));
  EXPECT_THAT(order, ElementsAre("begin 1", "begin 2", "end 2", "end 1"));
  EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(DeviceSocketTest, LogTextsAreCutToFitTheLengthByte) {
  struct Row {
    Program program;
    size_t textBytes;
    std::vector<size_t> pieces;  // text bytes of each packet, in order
  };
  const Row rows[] = {
      {Program::GatewayLink, 3, {3}},
      {Program::GatewayLink, 240, {240}},
      {Program::GatewayLink, 241, {240, 1}},
      {Program::LampBridge, 241, {240, 1}},
      {Program::ThermoLine, 481, {240, 240, 1}},
      {Program::RangeFinder, 241, {240, 1}},
      {Program::MeterLine, 241, {240, 1}},
      {Program::TagReader, 0, {0}},
      // Level byte and text together are cut to 250 bytes, one packet.
      {Program::ShadeLine, 3, {3}},
      {Program::ShadeLine, 241, {241}},
      {Program::ShadeLine, 249, {249}},
      {Program::ShadeLine, 250, {249}},
      {Program::ShadeLine, 600, {249}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(NameOf(row.program)) + ", " + std::to_string(row.textBytes) + " bytes");
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();
    const std::string text = Letters(row.textBytes);
    Socket().SendLog(text, 2);
    std::vector<std::string> expected;
    size_t at = 0;
    for (const size_t piece : row.pieces) {
      expected.push_back("L" + std::string(1, static_cast<char>(3 + piece)) + '\x02' + text.substr(at, piece));
      at += piece;
    }
    std::vector<std::string> written;
    for (const auto& packet : TakePackets()) written.push_back(packet.raw);
    EXPECT_EQ(written, expected);
  }
}

TEST_F(DeviceSocketTest, SendLogOfAbcWritesSixBytes) {
  ASSERT_TRUE(Connect(Program::GatewayLink));
  TakeOutput();
  Socket().SendLog("abc", 2);
  const auto packets = TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].raw, std::string("L\x06\x02"
                                        "abc"));
}

TEST_F(DeviceSocketTest, PacketTooLongForItsLengthFieldIsClippedAndTheClippingLogged) {
  ASSERT_TRUE(Connect(Program::GatewayLink));
  TakeOutput();

  cQuillardCommand common;
  common.Command = "2";
  common.Address2 = std::string(300, 'u');
  Socket().SendCommand(common);
  auto packets = TakePackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].raw.size(), 255u);
  EXPECT_EQ(packets[0].Byte(2), 255);
  EXPECT_EQ(packets[0].raw.back(), '\r');
  EXPECT_EQ(Event(packets[1]), "L4 host packet clipped to 255 bytes to fit its length field");

  cQuillardCommand keyValue;
  keyValue.SetMulti("mcmd", "SetValue");
  keyValue.SetMulti("DATA", std::string(70000, 'v'));
  Socket().SendCommand(keyValue);
  packets = TakePackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].raw.size(), 65535u);
  EXPECT_EQ(packets[0].Key("mcmd"), "SetValue");
  EXPECT_EQ(Event(packets[1]), "L4 host packet clipped to 65535 bytes to fit its length field");

  cQuillardCommand fits;
  fits.SetMulti("mcmd", "ON");
  Socket().SendCommand(fits);
  packets = TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].Key("mcmd"), "ON");
}

// ---------------------------------------------------------------------------
// End of the link

TEST_F(DeviceSocketTest, HostGoingAwayEndsTheDriver) {
  for (const Program program : kAllPrograms) {
    SCOPED_TRACE(NameOf(program));
    ASSERT_TRUE(Connect(program));
    TakeOutput();
    testing::internal::CaptureStdout();
    host_->CloseClient();
    const bool quit = PumpUntil([] { return Globals::DoQuit; });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quit);
    EXPECT_EQ(printed, program == Program::RangeFinder ? "" : "\rQuillard Pipe Error\r\n");
    EXPECT_FALSE(QuillardSupport::IsConnected());
  }
}

}  // namespace
