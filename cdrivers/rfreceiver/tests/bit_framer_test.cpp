/*
 * Feeds byte streams to cBitFramer and checks the frames cut from them: how many bytes a bit count
 * announces, what Reset drops and what a short frame reads past its end.
 */
#include "cdrivers/rfreceiver/bit_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cut {
  int bitCount;
  std::string bytes;
  bool operator==(const Cut&) const = default;
};

// Copies each frame as soon as Add completes it, before the next byte goes in. The caller owns the
// framer, so a frame left incomplete can still be examined or reset afterwards.
std::vector<Cut> CutAll(cBitFramer& framer, const std::string& stream) {
  std::vector<Cut> frames;
  for (const char byte : stream) {
    if (!framer.Add(static_cast<std::uint8_t>(byte))) continue;
    const auto bytes = framer.Frame().Bytes();
    frames.push_back({framer.Frame().bitCount, std::string(bytes.begin(), bytes.end())});
  }
  return frames;
}

TEST(BitFramerTest, BitCountAnnouncesTheBytesThatHoldIt) {
  struct Case {
    std::string stream;
    std::vector<Cut> frames;
  };
  const std::string sixteen(16, '\x5A');
  // The bytes needed are the count divided by 8, rounded up: 9 bits take two, 127 take sixteen.
  // Literals with a zero byte need their length given, or the string would end there.
  const Case cases[] = {
      {std::string("\x20\x60\x9F\x00\xFF", 5), {{32, std::string("\x60\x9F\x00\xFF", 4)}}},
      {std::string("\x01\xAA\x09\x01\x02", 5), {{1, "\xAA"}, {9, "\x01\x02"}}},
      // 0 bits, with or without the top bit, announce nothing.
      {std::string("\x00\x80\x08\x41", 4), {{8, "A"}}},
      {"\x7F" + sixteen, {{127, sixteen}}},
      // The top bit is not part of the count: never more than 16 bytes.
      {"\xFF" + sixteen + "\x08\x42", {{127, sixteen}, {8, "B"}}},
      {std::string("\x20\x01\x02", 3), {}},  // not complete yet
  };
  for (const auto& c : cases) {
    cBitFramer framer;
    EXPECT_EQ(CutAll(framer, c.stream), c.frames);
  }
}

TEST(BitFramerTest, ResetDropsTheFrameBegun) {
  cBitFramer framer;
  CutAll(framer, std::string("\x20\x01\x02", 3));
  // 0x20 announces 32 bits. Two of the four bytes are in, yet Expected still gives the size of the
  // whole frame, not what is left.
  EXPECT_EQ(framer.Expected(), 4u);
  framer.Reset();
  EXPECT_EQ(CutAll(framer, std::string("\x08\x33", 2)), (std::vector<Cut>{{8, "\x33"}}));
}

TEST(BitFramerTest, ShortFrameReadsZerosPastItsBytes) {
  cBitFramer framer;
  CutAll(framer, std::string("\x10\xAB\xCD", 3));
  const RadioFrame& frame = framer.Frame();
  EXPECT_EQ(frame[0], 0xAB);
  EXPECT_EQ(frame[1], 0xCD);
  EXPECT_EQ(frame[2], 0);
  EXPECT_EQ(frame[3], 0);
}

}  // namespace
