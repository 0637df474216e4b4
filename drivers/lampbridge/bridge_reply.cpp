/*
 * Reads bridge replies with JSON exceptions switched off, so malformed text leads to an empty
 * result or a fallback text instead of a throw. ParseBridgeReply and ReadOfALight serve the state
 * requests, RefusalText the log lines for refused commands.
 */
#include "drivers/lampbridge/bridge_reply.h"

#include "runtime/text.h"

namespace HueBridge {
namespace {

// Leaves `text` unchanged unless each level has the expected type; the separator is added only
// from the second description on.
void AddDescription(const nlohmann::json& result, std::string& text) {
  if (!result.is_object()) return;
  const auto error = result.find("error");
  if (error == result.end() || !error->is_object()) return;
  const auto description = error->find("description");
  if (description == error->end() || !description->is_string()) return;
  if (!text.empty()) text += "; ";
  text += description->get<std::string>();
}

}  // namespace

std::optional<nlohmann::json> ParseBridgeReply(std::string_view text, const rt::JsonMemberFilter& keep) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  nlohmann::json parsed =
      nlohmann::json::parse(text, keep ? rt::KeepOnlyMembers(keep) : nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool ReadOfALight(const std::vector<std::string>& path, size_t depth) {
  // Only a light's direct members are judged. With depth 2, lights/3/name is dropped and
  // lights/3/state kept, while the shorter lights/3 and the deeper lights/3/state/on are accepted.
  if (path.size() != depth + 1) return true;
  return path.back() == "type" || path.back() == "state";
}

std::string RefusalText(std::string_view reply) {
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  std::string text;
  if (parsed.is_array()) {
    for (const auto& result : parsed) AddDescription(result, text);
  } else {
    AddDescription(parsed, text);
  }
  if (text.empty()) text = rt::Trim(reply);
  if (text.size() <= kMaxRefusalTextBytes) return text;
  constexpr std::string_view kCut = "...";
  // The dots count toward the limit: 197 bytes of text and 3 dots make 200.
  return text.substr(0, kMaxRefusalTextBytes - kCut.size()) + std::string(kCut);
}

}  // namespace HueBridge
