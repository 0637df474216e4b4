// Turning a bridge reply into a JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace HueBridge {

// The bridge answers some requests with an array holding one object: one
// pair of enclosing brackets is removed first, so such a reply gives that
// object. Text that is then not a JSON object (an empty reply, an HTML page,
// an array of several results) gives nothing.
std::optional<nlohmann::json> ParseBridgeReply(std::string_view text);

}  // namespace HueBridge
