/*
 * Checks which bytes of a host packet become a raw line for the interface or simulated input from
 * it, above all when the count byte and the packet's real length disagree.
 */
#include "cdrivers/meshascii/raw_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

// A CCM packet whose byte 9 is `count` and whose bytes from 10 on are
// `data`, closed by a carriage return and nothing else.
HostPacket Exact(char letter, std::uint8_t count, const std::string& data) {
  std::string bytes = std::string("X?a0Lx\x40" "0", 8) + letter + static_cast<char>(count) + data + "\r";
  // The "?" only holds the place of the length byte, which is known once the packet is complete.
  bytes[1] = static_cast<char>(bytes.size());
  return PacketOf(bytes);
}

TEST(ViziaRawCommandsTest, RawLineIsTheDataAndTheClosingCarriageReturn) {
  struct Case {
    const char* name;
    HostPacket packet;
    std::string line;
  };
  // Count 4 with ">?N2\r" gives four bytes and both carriage returns, so bytes past the count go
  // out too. A count of 40 stops at the packet's end.
  const Case cases[] = {
      {"count that fits", Exact('X', 6, ">N5,ON"), ">N5,ON\r"},
      {"the byte after the data goes too", Exact('X', 4, ">?N2\r"), ">?N2\r\r"},
      {"packet without a closing byte", Ccm('X', "\x04>?N2"), ">?N2"},
      {"count above the packet", Exact('X', 40, ">N1,ON"), ">N1,ON\r"},
      {"upper count bits ignored", Exact('X', 0xC3, "abc"), "abc\r"},
      {"no data", Exact('X', 0, ""), "\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(RawLineOf(c.packet)), c.line) << c.name;
}

TEST(ViziaRawCommandsTest, SimulatedInputNeverTakesThePacketsCarriageReturn) {
  struct Case {
    const char* name;
    HostPacket packet;
    std::string input;
  };
  // Count 10 still yields all 11 characters, so one byte past the count is taken; with count 11
  // that byte would be the closing carriage return, which is left out.
  const Case cases[] = {
      {"count of the data", Exact('x', 11, "<N007L255\r\n"), "<N007L255\r\n"},
      {"count one short", Exact('x', 10, "<N007L255\r\n"), "<N007L255\r\n"},
      {"count above the packet", Exact('x', 63, "<N1"), "<N1"},
      {"too short to hold data", PacketOf(std::string("X\x0A" "a0Lx\x40" "0x\x05", 10)), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(SimulatedInputOf(c.packet)), c.input) << c.name;
}

}  // namespace
