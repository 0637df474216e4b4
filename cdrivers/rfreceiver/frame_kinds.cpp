/*
 * Sorts a frame by its bit count first and then by how byte 1 differs from byte 0; the first test
 * that matches decides, so the order of the tests is part of the result.
 */
#include "cdrivers/rfreceiver/frame_kinds.h"

namespace {

constexpr int kLongestCodedFrame = 41;
constexpr int kKaKuBits = 34;

}  // namespace

FrameKind ClassifyFrame(const RadioFrame& frame) {
  const std::uint8_t b0 = frame[0], b1 = frame[1], b2 = frame[2], b3 = frame[3];
  const bool secondPairChecks = (b2 ^ b3) == 0xFF;
  // Length goes before the byte patterns: 60 9F 00 FF is kX10 in a 41-bit frame but kOther in a
  // 42-bit one.
  if (frame.bitCount > kLongestCodedFrame) return FrameKind::kOther;
  if (frame.bitCount == kKaKuBits) return FrameKind::kKaKu;
  if ((b0 ^ b1) == 0xFF) return secondPairChecks ? FrameKind::kX10 : FrameKind::kX10BadCheck;
  if ((b0 ^ b1) == 0xFE) return FrameKind::kNoise;
  if (b1 == (b0 ^ 0x0F)) return secondPairChecks ? FrameKind::kSecurity : FrameKind::kSecurityBadCheck;
  if (b1 == (b0 ^ 0xF0)) return FrameKind::kSensor;
  return FrameKind::kOther;
}
