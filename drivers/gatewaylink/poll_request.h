// The long-poll request: its URL and the two values of a reply that the next
// request carries back to the controller.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vera {

// Longest "loadtime" or "dataversion" taken from a reply.
inline constexpr size_t kMaxPollCursorDigits = 20;

// The reply's "loadtime" or "dataversion" as the next request sends it: its
// decimal digits when the value is a whole non-negative number or text of
// digits only, else "0". Nothing but digits ever reaches the URL.
std::string PollCursor(const nlohmann::json& reply, const std::string& key);

// http://address:port/data_request?id=sdata&output_format=json&loadtime=..&dataversion=..&timeout=60
std::string LongPollUrl(const std::string& address, int port, const std::string& loadTime,
                        const std::string& dataVersion);

}  // namespace vera
