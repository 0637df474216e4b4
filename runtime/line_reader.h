// Cuts a device's byte stream into lines, however the bytes are split across
// reads. What differs between devices is a setting: the byte that ends a
// line, a byte that may follow it as part of the same line end, whether the
// line is handed on with its end, and the longest line.
//
// A line that would grow past the longest line is given up: the text held
// is dropped, reported once, and the rest of that line, up to and with its
// end, is discarded too, so that its tail is never taken for a line of its
// own. Empty lines are lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct LineRules {
  // The byte that ends a line.
  char terminator = '\n';
  // A byte that, right after the terminator (also in the next read), is part
  // of the same line end and of no line; any other such byte is text.
  std::optional<char> terminatorTail;
  // Whether a line is handed on ending with its terminator.
  bool keepsTerminator = false;
  // The longest line handed on, its terminator counted when it is kept.
  std::size_t longestLine = 0;

  // Text a line may hold before its terminator.
  constexpr std::size_t LongestText() const { return keepsTerminator ? longestLine - 1 : longestLine; }
};

// Lines ended by a carriage return, which a line feed may follow; handed on
// without their end. A device that never ends its line cannot grow the
// driver by more than a few kilobytes.
inline constexpr LineRules kCarriageReturnLines{
    .terminator = '\r', .terminatorTail = '\n', .keepsTerminator = false, .longestLine = 4096};

class LineReader {
 public:
  enum class Step {
    kNone,      // the byte was taken; no line is complete
    kLine,      // a line is complete: Line() until the next byte
    kOverLong,  // the line outgrew the longest line and is given up
  };

  explicit LineReader(const LineRules& rules);

  // Takes one byte.
  Step AddByte(char byte);
  // The line completed by the last byte.
  std::string_view Line() const { return line_; }

  // Takes the bytes of one read and answers every line completed by them,
  // in order.
  std::vector<std::string> Add(std::string_view bytes);
  // Bytes of held text given up during the last Add (0 when nothing was).
  // The rest of an over-long line is discarded without being counted, so
  // one over-long line is counted once.
  std::size_t Dropped() const { return dropped_; }

  // Text received and not yet ended.
  const std::string& Pending() const { return pending_; }
  // True while the rest of an over-long line is being discarded.
  bool Discarding() const { return discarding_; }

 private:
  LineRules rules_;
  std::string pending_;
  std::string line_;
  bool after_terminator_ = false;
  bool discarding_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace rt
