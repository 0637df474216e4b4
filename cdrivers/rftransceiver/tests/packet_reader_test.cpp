/*
 * Feeds a reader single bytes and checks where it cuts length-prefixed packets, which lengths it
 * refuses and how it picks up the next packet. The table test runs each stream through a fresh
 * reader; the reset test drives one reader step by step.
 */
#include "cdrivers/rftransceiver/packet_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each packet cut, and "-" for each length refused.
std::vector<std::string> CutAll(const std::string& stream) {
  cPacketReader reader;
  std::vector<std::string> cuts;
  for (const char byte : stream) {
    switch (reader.Add(static_cast<std::uint8_t>(byte))) {
      case cPacketReader::Step::kPacket: {
        const auto bytes = reader.Packet().Bytes();
        cuts.emplace_back(bytes.begin(), bytes.end());
        break;
      }
      case cPacketReader::Step::kMore: break;
      case cPacketReader::Step::kEmptyLength:
      case cPacketReader::Step::kTooLong:
      // The refusals share one mark, so the table shows that a length was refused, not why.
      case cPacketReader::Step::kNoLength: cuts.emplace_back("-"); break;
    }
  }
  return cuts;
}

TEST(PacketReaderTest, LengthByteCutsPacketsAndRefusesWhatCannotBeOne) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> cuts;
  };
  const std::string full(32, '\x50');
  // Length 0x20 is 32 and still fits; 0x21 is refused and 33 bytes are skipped. The filler 0x07
  // would itself read as a length if skipping stopped early.
  const Case cases[] = {
      {"lighting packet", std::string("\x07\x10\x00\x01\x41\x01\x01\x70", 8),
       {std::string("\x10\x00\x01\x41\x01\x01\x70", 7)}},
      {"two packets", std::string("\x02\x55\x01\x01\x40", 5), {"\x55\x01", "\x40"}},
      {"length 0 is skipped", std::string("\x00\x02\x55\x01", 4), {"-", "\x55\x01"}},
      {"a packet that fills the buffer", "\x20" + full, {full}},
      {"too long: its bytes pass by", "\x21" + std::string(33, '\x07') + "\x01\x40", {"-", "\x40"}},
      {"longest positive length", "\x7F" + std::string(127, '\x02') + "\x01\x40", {"-", "\x40"}},
      {"negative length: the byte alone is dropped", std::string("\x85\x01\x40", 3), {"-", "\x40"}},
      {"incomplete", std::string("\x05\x50\x01", 3), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CutAll(c.stream), c.cuts) << c.name;
}

TEST(PacketReaderTest, ResetDropsThePacketBegunAndAnySkipping) {
  cPacketReader reader;
  for (const char byte : std::string("\x05\x50\x01", 3)) reader.Add(static_cast<std::uint8_t>(byte));
  // Two of five bytes are in; without the reset, 0x40 would be the fourth and complete nothing.
  reader.Reset();
  EXPECT_EQ(reader.Add(0x01), cPacketReader::Step::kMore);
  EXPECT_EQ(reader.Add(0x40), cPacketReader::Step::kPacket);

  reader.Add(0x30);  // too long: 48 bytes to pass by
  // Otherwise the next two bytes would count among the 48.
  reader.Reset();
  EXPECT_EQ(reader.Add(0x01), cPacketReader::Step::kMore);
  EXPECT_EQ(reader.Add(0x40), cPacketReader::Step::kPacket);
}

}  // namespace
