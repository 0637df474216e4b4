// What a radio frame is, judged on its bit count and its first four bytes
// (b0 to b3).
#pragma once

#include "cdrivers/rfreceiver/bit_framer.h"

enum class FrameKind {
  kX10,              // b1 complements b0 and b3 complements b2
  kX10BadCheck,      // b1 complements b0 but b3 does not complement b2
  kSecurity,         // b1 is b0 with its low nibble inverted, b3 complements b2
  kSecurityBadCheck, // the same, but b3 does not complement b2
  kSensor,           // b1 is b0 with its high nibble inverted (RFXcom sensors)
  kKaKu,             // exactly 34 bits
  kNoise,            // b1 is b0 XOR 0xFE: interference, dropped with the rest of its read
  kOther,            // anything else, or more than 41 bits ("RFXotic")
};

FrameKind ClassifyFrame(const RadioFrame& frame);
