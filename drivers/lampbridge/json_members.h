// Reading typed members of the bridge's JSON objects. A member of the wrong
// type is an error of its own (BadReplyData), never a silent zero: the
// caller logs it and drops what it was reading.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace HueBridge {

// A bridge reply whose members do not have the types the bridge gives them.
class BadReplyData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each reads the member `name` of `object`: nothing when it is absent, its
// value when it has the right type, else BadReplyData naming it. A number
// with a fraction loses the fraction; one outside the Integer range is an
// error.
std::optional<int> ReadInteger(const nlohmann::json& object, const char* name);
std::optional<std::string> ReadText(const nlohmann::json& object, const char* name);
std::optional<bool> ReadBoolean(const nlohmann::json& object, const char* name);

}  // namespace HueBridge
