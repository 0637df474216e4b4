// How every request to the bridge is made: the URL from the bridge settings,
// the time-out and the port.
#pragma once

#include <optional>
#include <string>

#include "drivers/lampbridge/hue_getter.h"

namespace HueBridge {

// A request may take this long in all before it counts as failed.
inline constexpr int kRequestTimeOutSeconds = 10;

// "http://" + address + "/api/" + user name + `tail` ("", "/lights/3" ...).
std::string BridgeURL(const std::string& tail);

// Sets the URL for `tail`, the time-out and the port on a new request.
void PrepareBridgeRequest(HueGetter& request, const std::string& tail);

// GETs the URL for `tail`: the reply body, or nothing once a failed transfer
// has been logged.
std::optional<std::string> BridgeGet(const std::string& tail);

}  // namespace HueBridge
