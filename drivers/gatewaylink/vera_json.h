// Reading the controller's JSON the way the driver expects: a value is read
// only after its key was found, and numbers may arrive as JSON numbers or as
// text holding a number (other text reads as 0).
#pragma once

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace vera {

// True when `object` is a JSON object holding `key`.
bool Has(const nlohmann::json& object, const std::string& key);

// The value under `key`; throws std::out_of_range when the key is missing or
// `object` is not an object.
const nlohmann::json& Member(const nlohmann::json& object, const std::string& key);

// A real: a number as it is, text by the number it begins with (so text
// without a leading number gives 0), true as 1; anything else 0.
double Real(const nlohmann::json& value);
// A 32-bit integer: Real cut toward zero and clamped into the int range.
int Int32(const nlohmann::json& value);
// Text: strings as they are, numbers in plain decimal, null as empty text,
// anything else in its JSON text form.
std::string Text(const nlohmann::json& value);
// A truth value: JSON true/false, a non-zero number, "true"/"false" in any
// letter case, or text holding a non-zero number ("1").
bool Boolean(const nlohmann::json& value);

// The number an error carries for the exception log lines: the JSON
// library's error id, 0 for other errors.
int ErrorNumber(const std::exception& error);

}  // namespace vera
