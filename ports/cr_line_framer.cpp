/*
 * Splits bytes into lines at carriage returns, carrying unfinished text and the last-byte flag
 * from one Add to the next.
 */
#include "ports/cr_line_framer.h"

namespace ports {

std::vector<std::string> CarriageReturnLineFramer::Add(std::string_view bytes) {
  std::vector<std::string> lines;
  dropped_ = 0;
  for (const char c : bytes) {
    const bool line_feed_of_line_end = c == '\n' && after_carriage_return_;
    // Updated before the skip below, so after a carriage return only the first of two line feeds
    // is swallowed.
    after_carriage_return_ = c == '\r';
    if (line_feed_of_line_end) continue;
    if (c == '\r') {
      lines.push_back(std::move(pending_));
      pending_.clear();
      continue;
    }
    if (pending_.size() >= kMaxPendingBytes) {
      // What was held cannot become a valid line any more.
      dropped_ += pending_.size();
      pending_.clear();
    }
    pending_ += c;
  }
  return lines;
}

}  // namespace ports
