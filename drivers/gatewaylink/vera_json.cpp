/*
 * Converts loosely typed JSON values into plain C++ values. Real, Int32 and Boolean give 0 or
 * false for null, arrays and objects, so odd data does not stop the caller; Member is the strict
 * one and throws when its key is missing. Callers therefore test with Has before they call Member.
 */
#include "drivers/gatewaylink/vera_json.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "runtime/json.h"
#include "runtime/text.h"

namespace vera {

bool Has(const nlohmann::json& object, const std::string& key) {
  return object.is_object() && object.contains(key);
}

const nlohmann::json& Member(const nlohmann::json& object, const std::string& key) {
  if (!Has(object, key)) throw std::out_of_range("key not found: " + key);
  return object.find(key).value();
}

double Real(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return rt::Val(value.get<std::string>());
  return 0;
}

int Int32(const nlohmann::json& value) {
  // Non-negative numbers are parsed as unsigned and take the path through Real, which holds every
  // int exactly. 3000000000 is clamped there to 2147483647.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return static_cast<int>(std::clamp<long long>(value.get<long long>(), INT_MIN, INT_MAX));
  }
  const double real = std::trunc(Real(value));
  // NaN would pass through the clamp unchanged, and converting it to int is undefined.
  if (std::isnan(real)) return 0;
  return static_cast<int>(std::clamp<double>(real, INT_MIN, INT_MAX));
}

std::string Text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  if (value.is_number()) return rt::Str(value.get<double>());
  if (value.is_null()) return {};
  return rt::JsonText(value);
}

bool Boolean(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const std::string text = rt::Trim(value.get<std::string>());
    // "false" needs no branch of its own: it holds no leading number, so it reads as 0 below.
    if (rt::EqualsNoCase(text, "true")) return true;
    return rt::Val(text) != 0;
  }
  return false;
}

int ErrorNumber(const std::exception& error) {
  if (const auto* json_error = dynamic_cast<const nlohmann::json::exception*>(&error)) return json_error->id;
  return 0;
}

}  // namespace vera
