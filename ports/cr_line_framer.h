// Cuts a line device's byte stream into lines ended by a carriage return,
// however the bytes are split across reads. For the line drivers whose
// devices end each line with a carriage return and may add a line feed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ports {

// A line feed that follows a line's carriage return is part of that line
// end, also when it arrives in the next read; any other line feed is text.
// Text that grows past kMaxPendingBytes without a line end is dropped, so a
// device that never ends its line cannot grow the driver without limit; the
// rest of that over-long line, up to and with its carriage return, is
// discarded too, so that its tail is never taken for a line of its own.
class CarriageReturnLineFramer {
 public:
  // Text without a line end that the framer holds before it gives up on it.
  static constexpr size_t kMaxPendingBytes = 4096;

  // Appends `bytes` and answers every line completed by them, in order,
  // without their line ends.
  std::vector<std::string> Add(std::string_view bytes);

  // Text received and not yet ended by a carriage return.
  const std::string& Pending() const { return pending_; }

  // Bytes of held text given up by the last Add because it outgrew
  // kMaxPendingBytes without a line end (0 when nothing was given up). The
  // rest of that line is discarded without being counted again, so one
  // over-long line is reported once.
  size_t Dropped() const { return dropped_; }

  // True while the rest of an over-long line is being discarded.
  bool Discarding() const { return discarding_; }

 private:
  std::string pending_;
  bool after_carriage_return_ = false;
  bool discarding_ = false;
  size_t dropped_ = 0;
};

}  // namespace ports
