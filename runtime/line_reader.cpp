#include "runtime/line_reader.h"

#include <utility>

namespace rt {

LineReader::LineReader(const LineRules& rules) : rules_(rules) {}

LineReader::Step LineReader::AddByte(char byte) {
  line_.clear();
  const bool tail_of_line_end = rules_.terminatorTail == byte && after_terminator_;
  after_terminator_ = byte == rules_.terminator;
  if (tail_of_line_end) return Step::kNone;
  if (byte == rules_.terminator) {
    // The end of an over-long line ends its discarding and is no line.
    if (std::exchange(discarding_, false)) return Step::kNone;
    if (rules_.keepsTerminator) pending_ += byte;
    line_.swap(pending_);
    pending_.clear();
    return Step::kLine;
  }
  if (discarding_) return Step::kNone;
  if (pending_.size() >= rules_.LongestText()) {
    // What is held cannot become a line any more, and neither can what
    // follows it up to the line end.
    pending_.clear();
    discarding_ = true;
    return Step::kOverLong;
  }
  pending_ += byte;
  return Step::kNone;
}

std::vector<std::string> LineReader::Add(std::string_view bytes) {
  std::vector<std::string> lines;
  dropped_ = 0;
  for (const char byte : bytes) {
    switch (AddByte(byte)) {
      case Step::kNone: break;
      case Step::kLine: lines.push_back(std::move(line_)); break;
      case Step::kOverLong: dropped_ += rules_.LongestText(); break;
    }
  }
  return lines;
}

}  // namespace rt
