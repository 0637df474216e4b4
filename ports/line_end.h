// Host text that a line device would read as more than one line.
#pragma once

#include <string_view>

namespace ports {

// Whether `text` holds a carriage return or a line feed. Sent inside a
// device line it would end the line early, and the device would take the
// rest as a line of its own, one the host never sent.
inline bool HoldsLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace ports
