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
// device that never ends its line cannot grow the driver without limit.
class CarriageReturnLineFramer {
 public:
  // Text without a line end that the framer holds before it gives up on it.
  static constexpr size_t kMaxPendingBytes = 4096;

  // Appends `bytes` and answers every line completed by them, in order,
  // without their line ends.
  std::vector<std::string> Add(std::string_view bytes);

  // Text received and not yet ended by a carriage return.
  const std::string& Pending() const { return pending_; }

  // Bytes dropped by the last Add because the pending text outgrew
  // kMaxPendingBytes without a line end (0 when nothing was dropped).
  size_t Dropped() const { return dropped_; }

 private:
  std::string pending_;
  bool after_carriage_return_ = false;
  size_t dropped_ = 0;
};

}  // namespace ports
