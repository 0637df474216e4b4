/*
 * Runs byte streams through the real framer and checks the kind ClassifyFrame gives the result,
 * including frames that fit two tests at once and frames too short to fill the four bytes it looks
 * at.
 */
#include "cdrivers/rfreceiver/frame_kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/rfreceiver/tests/radio_frames.h"

namespace {

using namespace radio_frames;

// Returns the first frame completed and ignores the rest of the stream. A stream that completes
// none records a failure and gives a default frame, so the remaining cases still run.
RadioFrame FrameOf(const std::string& stream) {
  cBitFramer framer;
  for (const char byte : stream) {
    if (framer.Add(static_cast<std::uint8_t>(byte))) return framer.Frame();
  }
  ADD_FAILURE() << "no complete frame";
  return {};
}

TEST(ClassifyFrameTest, FirstMatchingTestDecides) {
  struct Case {
    const char* name;
    std::string stream;
    FrameKind kind;
  };
  // 60 ^ 9F is FF, an X10 pair, while 60 ^ 9E is FE, noise; 3A ^ 35 is 0F, security. The 34-bit
  // case also carries the X10 pattern, but its bit count decides first. A lone FF reads as FF 00
  // 00 00: the first pair checks, the second does not.
  const Case cases[] = {
      {"X10", X10(0, 0, kOn), FrameKind::kX10},
      {"X10, bad second pair", FourByteFrame(0x60, 0x9F, 0x00, 0xFE), FrameKind::kX10BadCheck},
      {"noise", FourByteFrame(0x60, 0x9E, 0x00, 0xFF), FrameKind::kNoise},
      {"security", Security(0x3A, 0x84), FrameKind::kSecurity},
      {"security, bad second pair", FourByteFrame(0x3A, 0x35, 0x84, 0x00), FrameKind::kSecurityBadCheck},
      {"sensor", Sensor(0x5C, 0x12, 0xE0), FrameKind::kSensor},
      {"34 bits", Bytes({34, 0x60, 0x9F, 0x00, 0xFF, 0x00}), FrameKind::kKaKu},
      {"more than 41 bits", Bytes({42, 0x60, 0x9F, 0x00, 0xFF, 0, 0}), FrameKind::kOther},
      {"41 bits, X10 pattern", Bytes({41, 0x60, 0x9F, 0x00, 0xFF, 0, 0}), FrameKind::kX10},
      {"nothing known", FourByteFrame(0x12, 0x34, 0x56, 0x78), FrameKind::kOther},
      // Short frames are judged with zeros in the missing bytes.
      {"one byte 0xFF", Bytes({8, 0xFF}), FrameKind::kX10BadCheck},
      {"one byte 0xFE", Bytes({8, 0xFE}), FrameKind::kNoise},
      {"two bytes, security pattern", Bytes({16, 0x3A, 0x35}), FrameKind::kSecurityBadCheck},
      {"one byte 0x60", Bytes({8, 0x60}), FrameKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyFrame(FrameOf(c.stream)), c.kind) << c.name;
}

}  // namespace
