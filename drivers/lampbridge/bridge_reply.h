// Turning a bridge reply into a JSON object, and into the words of a
// refusal.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json.h"

namespace HueBridge {

// The bridge answers some requests with an array holding one object: one
// pair of enclosing brackets is removed first, so such a reply gives that
// object. Text that is then not a JSON object (an empty reply, an HTML page,
// an array of several results) gives nothing.
// Only the members `keep` accepts are kept (all without one), so a reply
// that carries much the driver does not read never takes its memory.
std::optional<nlohmann::json> ParseBridgeReply(std::string_view text, const rt::JsonMemberFilter& keep = {});

// What the driver reads of a light ("type" and "state"), with `depth`
// levels of the path above the light's own members.
bool ReadOfALight(const std::vector<std::string>& path, size_t depth = 0);

// Most bytes of a refused command's reply that its log line shows.
inline constexpr size_t kMaxRefusalTextBytes = 200;

// What the bridge said when it refused a command, for its log line: the
// "description" of every error it names (an error array, or one error
// object), joined by "; "; a reply that names none is shown as it stands,
// trimmed. Cut to kMaxRefusalTextBytes, a cut text ending in "...".
std::string RefusalText(std::string_view reply);

}  // namespace HueBridge
