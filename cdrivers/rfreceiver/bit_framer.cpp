#include "cdrivers/rfreceiver/bit_framer.h"

bool cBitFramer::Add(std::uint8_t byte) {
  if (expected_ == 0) {
    frame_ = RadioFrame{};
    frame_.bitCount = byte & 0x7F;
    // A count of 0 bits announces no bytes: the next byte is a count again.
    expected_ = FrameBytesFor(byte);
    return false;
  }
  frame_.bytes[frame_.length++] = byte;
  if (frame_.length < expected_) return false;
  expected_ = 0;
  return true;
}
