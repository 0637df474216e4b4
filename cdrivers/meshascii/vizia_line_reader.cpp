/*
 * Collects bytes in a fixed buffer until a line feed or the limit, then starts again from an empty
 * count.
 */
#include "cdrivers/meshascii/vizia_line_reader.h"

cViziaLineReader::Step cViziaLineReader::Add(std::uint8_t byte) {
  lineLength_ = 0;
  if (skipping_) {
    if (byte == '\n') skipping_ = false;
    return Step::kNone;
  }
  buffer_[count_++] = byte;
  if (byte == '\n') {
    lineLength_ = count_;
    count_ = 0;
    return Step::kLine;
  }
  // Tested after the line feed, so 79 bytes plus a line feed still make a line.
  if (count_ == kLongestLine) {
    count_ = 0;
    skipping_ = true;
    return Step::kOversized;
  }
  return Step::kNone;
}
