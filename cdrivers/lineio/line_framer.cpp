/*
 * Collects bytes into a frame and tells after each one whether to cut there: at the terminator if
 * that mode is on, else at the length limit, else when the buffer's longest frame is reached.
 */
#include "cdrivers/lineio/line_framer.h"

void cLineFramer::SetTerminator(bool on, std::uint8_t terminator) {
  terminatorMode_ = on;
  if (on) terminator_ = terminator;
}

void cLineFramer::SetMaxLength(std::int8_t length) {
  // Zero switches the limit off.
  maxLengthMode_ = length != 0;
  maxLength_ = length;
}

void cLineFramer::SetQuietSeconds(std::uint8_t seconds) {
  quietMode_ = seconds != 0;
  quietSeconds_ = seconds;
}

cLineFramer::Cut cLineFramer::Add(std::uint8_t byte) {
  // A complete frame that was not cleared must not overflow the buffer.
  if (count_ >= buffer_.size()) count_ = 0;
  // Stored before the checks, so a terminator is part of its frame.
  buffer_[count_++] = byte;
  const bool full = count_ >= kLongestFrame;
  if (terminatorMode_) {
    if (byte == terminator_) return Cut::kTerminator;
    return full ? Cut::kFull : Cut::kNone;
  }
  if (maxLengthMode_) {
    if (static_cast<int>(count_) >= maxLength_) return Cut::kLimit;
    return full ? Cut::kFull : Cut::kNone;
  }
  return full ? Cut::kTooMany : Cut::kNone;
}
