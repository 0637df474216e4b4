/*
 * Looks up one named member and checks its JSON type before converting it. The three readers share
 * a pattern: a missing member gives an empty optional, and a wrong type throws with the quoted
 * name in the message, so the caller can log which member was bad.
 */
#include "drivers/lampbridge/json_members.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace HueBridge {
namespace {

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

std::optional<int> ReadInteger(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned values too, and a huge one read as
  // int64 could come out negative.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(value);
  } else if (member->is_number_integer()) {
    const auto value = member->get<std::int64_t>();
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
  } else if (member->is_number_float()) {
    // Truncated before the range test, so 2147483647.5 still passes as 2147483647.
    const double value = std::trunc(member->get<double>());
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
  } else {
    throw BadReplyData(Quoted(name) + " is not a number");
  }
  throw BadReplyData(Quoted(name) + " is out of range");
}

std::optional<std::string> ReadText(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  if (!member->is_string()) throw BadReplyData(Quoted(name) + " is not text");
  return member->get<std::string>();
}

std::optional<bool> ReadBoolean(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  if (!member->is_boolean()) throw BadReplyData(Quoted(name) + " is not true or false");
  return member->get<bool>();
}

}  // namespace HueBridge
