// Host packets to the Barix's setio and getio lines, and the packets refused
// before anything reaches the device.
#include "cdrivers/ioline/barix_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

// Bytes 0 to 8 of a host packet for command `command`; the caller adds the
// rest and the length byte is set to the whole.
HostPacket Packet(char command, const std::string& rest) {
  std::string bytes = std::string("X?a0BA\x00" "0", 8) + command + rest;
  bytes[1] = static_cast<char>(bytes.size());
  return PacketOf(bytes);
}

TEST(BarixCommandsTest, SetAndGetLines) {
  const struct {
    const char* name;
    HostPacket packet;
    std::string line;
  } cases[] = {
      {"set one output", Packet('C', std::string("00003\x01" "1\r")), "setio,00003,1\r"},
      {"set a longer value", Packet('C', std::string("00201\x03" "255\r")), "setio,00201,255\r"},
      {"value length from the low four bits", Packet('C', std::string("00003\x31" "1\r")), "setio,00003,1\r"},
      {"empty value", Packet('C', std::string("00003\x00\r", 7)), "setio,00003,\r"},
      {"get", Packet('G', "00003\r"), "getio,00003\r"},
      {"get without the closing carriage return", Packet('G', "00012"), "getio,00012\r"},
  };
  for (const auto& c : cases) {
    const BarixLine line = BuildBarixLine(c.packet);
    EXPECT_EQ(line.refusal, nullptr) << c.name;
    EXPECT_EQ(line.line, c.line) << c.name;
  }
}

TEST(BarixCommandsTest, RefusedPacketsSendNothing) {
  const struct {
    const char* name;
    HostPacket packet;
  } cases[] = {
      {"unknown command", Packet('2', "00003\r")},
      {"value count beyond the packet", Packet('C', std::string("00003\x09" "1\r"))},
      {"value count taking the carriage return", Packet('C', std::string("00003\x02" "1\r"))},
      {"carriage return in the value", Packet('C', std::string("00003\x03" "1\r2\r"))},
      {"line feed in the value", Packet('C', std::string("00003\x02" "1\n\r"))},
      {"comma in the value", Packet('C', std::string("00003\x03" "1,2\r"))},
      {"comma in the I/O number", Packet('G', "0,003\r")},
      {"carriage return in the I/O number", Packet('C', std::string("00\r03\x01" "1\r"))},
      {"I/O number cut short", Packet('G', "003")},
      {"no value length", Packet('C', "00003")},
  };
  for (const auto& c : cases) {
    const BarixLine line = BuildBarixLine(c.packet);
    EXPECT_NE(line.refusal, nullptr) << c.name;
    EXPECT_EQ(line.line, "") << c.name;
  }
}

TEST(BarixCommandsTest, RawLineIsCutToThePacket) {
  EXPECT_EQ(RawBarixLine(Ccm('X', "\x07version\r")), "version\r");
  // Only the low six bits count.
  EXPECT_EQ(RawBarixLine(Ccm('X', "\x42" "ab\r")), "ab\r");
  // A count beyond the packet takes what the packet holds (its own carriage
  // return included).
  EXPECT_EQ(RawBarixLine(Ccm('X', "\x3F" "getio,1\r")), "getio,1\r\r");
}

}  // namespace
