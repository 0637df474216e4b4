// Cuts the interface's byte stream into reply lines. A line ends with a line
// feed (a carriage return before it stays part of the line) and is at most
// kLongestLine bytes, the line feed included.
//
// A line that reaches the limit without a line feed is reported once and
// dropped up to and including its line feed, however many reads it spans:
// its tail is never taken for a line of its own, and a line that follows it
// in the same read is still received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kLongestLine = 80;

class cViziaLineReader {
 public:
  enum class Step {
    kNone,       // the byte was taken; no line is complete
    kLine,       // a line is complete: Line() until the next Add
    kOversized,  // the line reached kLongestLine without a line feed
  };

  Step Add(std::uint8_t byte);
  // The complete line, line feed included (valid after kLine).
  std::string_view Line() const { return {reinterpret_cast<const char*>(buffer_.data()), lineLength_}; }
  // Bytes of the line being received.
  std::size_t Count() const { return count_; }
  // True while the rest of an oversized line is being dropped.
  bool Skipping() const { return skipping_; }

 private:
  std::array<std::uint8_t, kLongestLine> buffer_{};
  std::size_t count_ = 0;
  std::size_t lineLength_ = 0;
  bool skipping_ = false;
};
