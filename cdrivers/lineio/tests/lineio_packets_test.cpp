/*
 * Checks the byte layout of lineio packets in both directions: the data packet built around a
 * frame for the host, and the framing request, raw data and simulated input read out of host
 * packets. The reading tests share one concern, that a short body or an excessive count never
 * yields bytes the packet does not hold.
 */
#include "cdrivers/lineio/lineio_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

// The span only points into text, so it must not outlive the string. A temporary argument lasts
// just until the end of the full expression that makes the call.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(BuildDataPacketTest, HeaderThenFrameWithoutTerminatorOrPadding) {
  // The second byte is the total length, 10 header bytes plus the frame: 10 + 3 = 0x0D. The
  // literals are split because an 'a' directly after \x0D would be read as another hex digit, and
  // the explicit size keeps the embedded zero.
  EXPECT_EQ(BuildDataPacket(Bytes("AB\r"), 0),
            std::string("D\x0D" "a\x00" "Ds\x80" "0D\x03" "AB\r", 13));
  EXPECT_EQ(BuildDataPacket(Bytes(""), 7), std::string("D\x0A" "a\x07" "Ds\x80" "0D\x00", 10));
  const std::string longest(243, 'z');
  const std::string packet = BuildDataPacket(Bytes(longest), 0);
  // The longest frame gives 243 + 10 = 253, which still fits the single length byte.
  EXPECT_EQ(static_cast<unsigned char>(packet[1]), 253);
  EXPECT_EQ(static_cast<unsigned char>(packet[9]), 243);
  EXPECT_EQ(packet.substr(10), longest);
}

TEST(ParseFramingRequestTest, BytesNineToTwelve) {
  struct Case {
    std::string body;
    bool terminatorMode;
    std::uint8_t terminator;
    std::int8_t maxLength;
    std::uint8_t quietSeconds;
  };
  // The maximum length is signed and the quiet time is not: 0x80 reads as -128, but 0xC8 as 200.
  const Case cases[] = {
      {std::string("1\n\0\0", 4), true, '\n', 0, 0},
      {std::string("0\r\x04\0", 4), false, '\r', 4, 0},
      {std::string("0\0\0\x02", 4), false, 0, 0, 2},
      {std::string("0\0\x80\xC8", 4), false, 0, -128, 200},
      // A body cut short reads the missing bytes as 0, never as old ones.
      {"1", true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const FramingRequest request = ParseFramingRequest(Ccm('p', c.body));
    EXPECT_EQ(request.terminatorMode, c.terminatorMode);
    EXPECT_EQ(request.terminator, c.terminator);
    EXPECT_EQ(request.maxLength, c.maxLength);
    EXPECT_EQ(request.quietSeconds, c.quietSeconds);
  }
}

TEST(RawDataOfTest, CountFromByteNineNeverPastThePacket) {
  struct Case { std::string body; std::string data; };
  const Case cases[] = {
      {"\x03" "abc\r", "abc"},
      {"\x05" "ab", "ab"},                     // count above what came: only what came
      {"\xC8" "xyz\r", "xyz\r"},               // all 8 bits of the count are used
      {std::string("\0" "abc", 4), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(RawDataOf(Ccm('X', c.body))), c.data);
}

TEST(SimulatedInputOfTest, CountIsTheLowSixBitsNeverPastThePacket) {
  struct Case { std::string body; std::string characters; };
  // 0x3F asks for 63 characters where only two follow, so just those two come back.
  const Case cases[] = {
      {"\x04" "4142\r", "4142"},
      {"\x44" "4142\r", "4142"},               // 0x44 & 0x3F = 4
      {"\x3F" "41", "41"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(SimulatedInputOf(Ccm('x', c.body))), c.characters);
}

}  // namespace
