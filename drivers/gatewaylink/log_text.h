// What of a controller reply may go into a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vera {

// Most bytes of a controller body that one log line shows.
inline constexpr size_t kMaxLoggedBodyBytes = 300;

// The body as a log line may show it: at most kMaxLoggedBodyBytes, and never
// anything from the word "pincodes" on, since a reply that could not be
// read as JSON cannot have its door-lock codes blanked. A cut body ends
// with a note of how long the whole body was.
std::string BodyForLog(std::string_view body);

}  // namespace vera
