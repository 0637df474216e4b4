// JSON reading and writing on nlohmann::json, with the conventions the
// drivers are written against: a value read as a number may be a JSON number
// or a text holding one (other values give 0), numbers read as text are
// decimal without a fraction when whole, and device texts that are not valid
// UTF-8 are repaired rather than rejected.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace rt {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `text`. Byte sequences that are not valid UTF-8 are replaced by
// U+FFFD first, so one badly encoded device name does not cost the whole
// reply. Throws JsonError when the text is not JSON (or nests deeper than
// any reply the drivers read).
nlohmann::json ParseJson(const std::string& text);

// Decides, while a text is parsed, whether an object's member is kept:
// `path` holds the member names from the top down to the one in question
// (its last entry), with an empty entry for each array on the way. A member
// not kept is read past and takes no memory, so a reader that needs a few
// members of a large reply never holds the rest.
using JsonMemberFilter = std::function<bool(const std::vector<std::string>& path)>;
nlohmann::json ParseJson(const std::string& text, const JsonMemberFilter& keep);

// The parser callback behind that, for a reader that calls
// nlohmann::json::parse itself.
nlohmann::json::parser_callback_t KeepOnlyMembers(JsonMemberFilter keep);

// Compact text of `value`; invalid UTF-8 in its strings is written as
// U+FFFD. Never throws.
std::string JsonText(const nlohmann::json& value);

// A JSON number, or a text read like Val ("21.5", " -3 ", "&h1F"); anything
// else is 0.
double JsonNumber(const nlohmann::json& value);
// The same, truncated toward zero and clamped into the long long range.
long long JsonInteger(const nlohmann::json& value);
// A string as it is; a number as decimal text (whole numbers without a
// fraction); true/false as "true"/"false"; null, objects and arrays as "".
std::string JsonString(const nlohmann::json& value);
// Whether `object` is an object with a member named `key`.
bool JsonHas(const nlohmann::json& object, const std::string& key);

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string RepairUtf8(const std::string& text);

}  // namespace rt
