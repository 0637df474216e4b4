/*
 * Pins down the byte layout and limits of the packets exchanged with the host. Received packets
 * are checked for which length bytes are accepted and for how data and echo are cut to what really
 * arrived. Packets built for the host (greeting, log and error) are compared byte for byte or by
 * their length byte. The log builder returns an empty optional when it will not send a text, so
 * the tests look at that before reading the packet.
 */
#include "cdrivers/common/host_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

TEST(HostPacketTest, LengthBytesAreJudgedAgainstTheHeaderAndTheLongest) {
  struct Case { std::uint8_t length; std::size_t longest; HostLengthCheck expected; };
  // Both ends of the range are inclusive: 2, the bare header, up to the longest, with 62 and 126
  // tried as limits.
  const Case cases[] = {
      {0, 62, HostLengthCheck::kTooShort},  {1, 62, HostLengthCheck::kTooShort},
      {2, 62, HostLengthCheck::kValid},     {16, 62, HostLengthCheck::kValid},
      {62, 62, HostLengthCheck::kValid},    {63, 62, HostLengthCheck::kTooLong},
      {126, 126, HostLengthCheck::kValid},  {127, 126, HostLengthCheck::kTooLong},
      {255, 126, HostLengthCheck::kTooLong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckHostLength(c.length, c.longest), c.expected) << int(c.length) << " of " << c.longest;
  }
}

TEST(HostPacketTest, DataIsCutToTheBytesThePacketHolds) {
  // Raw data for the device: its count in byte 9, the five bytes from byte 10.
  const HostPacket packet = Ccm('X', "\x05" "abcde\r");
  struct Case { std::size_t offset; std::size_t count; std::string expected; };
  // The packet is 16 bytes long, so 200 bytes from offset 10 come back as the six that are left,
  // and an offset of 16 or 300 gives nothing.
  const Case cases[] = {
      {10, 5, "abcde"}, {10, 200, "abcde\r"}, {15, 1, "\r"}, {16, 4, ""}, {300, 1, ""}, {0, 2, "X\x10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsText(packet.Data(c.offset, c.count)), c.expected) << c.offset << "+" << c.count;
  }
}

TEST(HostPacketTest, EchoIsTheLengthByteMaskedAndNeverMoreThanReceived) {
  const std::string on = testsupport::EncodeCHostPacket(UnitFields('2', 'A', '3'));
  std::string overstated = on;
  overstated[1] = 20;
  struct Case { std::string bytes; std::size_t expected; };
  // 0x84 without bit 7 is 4. The overstated packet claims 20 bytes but holds 16, so 16 are echoed.
  const Case cases[] = {
      {on, 16},
      // Bit 7 of the length byte is not part of the echo length.
      {std::string("X\x84" "ab", 4), 4},
      // A length byte above what was received echoes only what is there.
      {overstated, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(PacketOf(c.bytes).Echo().size(), c.expected);
}

TEST(HostPacketTest, ClearLeavesNothingOfTheLastPacket) {
  HostPacket packet = PacketOf(std::string(40, 'z'));
  packet.Clear();
  // Raising the length again exposes the buffer: clearing must zero the bytes themselves, not just
  // set the length to 0.
  packet.length = 12;
  EXPECT_EQ(packet[20], 0);
  EXPECT_EQ(AsText(packet.Data(0, 40)), std::string(12, '\0'));
}

TEST(HostPacketTest, GreetingCutsTheNameToFifteenCharacters) {
  struct Case { std::string tag; std::string name; std::string expected; };
  // The limit covers the name alone: the tag is kept whole, and an empty name still gets the
  // carriage return.
  const Case cases[] = {
      {"DIY: ", "kitchen", "Hello from DIY: kitchen\r"},
      {"CM15: ", "", "Hello from CM15: \r"},
      {"DIY: ", "abcdefghijklmnopqrst", "Hello from DIY: abcdefghijklmno\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildGreeting(c.tag, c.name), c.expected);
}

TEST(HostPacketTest, LogPacketCarriesLengthLevelTagAndText) {
  const auto packet = BuildLogPacket("DIY: ", "Ready !", 2, 247);
  ASSERT_TRUE(packet.has_value());
  // The length byte counts the whole packet: 3 header bytes, 5 of tag and 7 of text make 15.
  EXPECT_EQ(*packet, std::string("L\x0F\x02" "DIY: Ready !"));
}

TEST(HostPacketTest, LogTextsAboveTheLimitAreNotSent) {
  struct Case { std::size_t textLength; std::size_t limit; bool sent; };
  // The limit is held against the text without its tag. At 247 the packet is 3 + 5 + 247 = 255
  // bytes, the most a length byte can state.
  const Case cases[] = {
      {195, 195, true}, {196, 195, false}, {247, 247, true}, {248, 247, false}, {0, 195, true},
  };
  for (const auto& c : cases) {
    const auto packet = BuildLogPacket("DIY: ", std::string(c.textLength, 'x'), 4, c.limit);
    EXPECT_EQ(packet.has_value(), c.sent) << c.textLength << " with limit " << c.limit;
    if (packet) {
      EXPECT_EQ(static_cast<unsigned char>((*packet)[1]), 3 + 5 + c.textLength);
    }
  }
}

TEST(HostPacketTest, LogPacketThatWouldOverflowItsLengthByteIsNotSent) {
  // The text is within the limit of 508, but 3 + 5 + 250 = 258 does not fit in one byte.
  EXPECT_FALSE(BuildLogPacket("DIY: ", std::string(250, 'x'), 4, 508).has_value());
}

TEST(HostPacketTest, ErrorPacketIsSixteenBytesWithTheCodeInByteSeven) {
  const auto packet = BuildErrorPacket(0x38);
  // Counted from zero, byte 7 is the code 0x38, the character '8'. The literal is split so that
  // the hex escapes do not swallow the characters after them.
  const std::string expected("E\x10" "a01-\x80" "8E------s", 16);
  EXPECT_EQ(std::string(packet.begin(), packet.end()), expected);
}

}  // namespace
