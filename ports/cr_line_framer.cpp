#include "ports/cr_line_framer.h"

#include <utility>

namespace ports {

std::vector<std::string> CarriageReturnLineFramer::Add(std::string_view bytes) {
  std::vector<std::string> lines;
  dropped_ = 0;
  for (const char c : bytes) {
    const bool line_feed_of_line_end = c == '\n' && after_carriage_return_;
    after_carriage_return_ = c == '\r';
    if (line_feed_of_line_end) continue;
    if (c == '\r') {
      // The end of an over-long line ends its discarding and is no line.
      if (!std::exchange(discarding_, false)) lines.push_back(std::move(pending_));
      pending_.clear();
      continue;
    }
    if (discarding_) continue;
    if (pending_.size() >= kMaxPendingBytes) {
      // What was held cannot become a valid line any more, and neither can
      // what follows it up to the line end.
      dropped_ += pending_.size();
      pending_.clear();
      discarding_ = true;
      continue;
    }
    pending_ += c;
  }
  return lines;
}

}  // namespace ports
