/*
 * Collects members as ready JSON text and joins them into one object. Each Add method converts its
 * value at once, so Text just puts the punctuation between the pieces; with no members it gives
 * {}. Keys are not compared, so one added twice appears twice.
 */
#include "drivers/lampbridge/state_body.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "runtime/json.h"

namespace HueBridge {
namespace {

constexpr int kMostFractionDigits = 15;

std::string JsonString(const std::string& text) {
  return rt::JsonText(nlohmann::json(text));
}

}  // namespace

void StateBody::AddBoolean(const std::string& key, bool value) { members_.emplace_back(key, value ? "true" : "false"); }

void StateBody::AddInteger(const std::string& key, int value) { members_.emplace_back(key, std::to_string(value)); }

void StateBody::AddText(const std::string& key, const std::string& value) {
  members_.emplace_back(key, JsonString(value));
}

void StateBody::AddCoordinates(const std::string& key, double first, double second) {
  members_.emplace_back(key, "[" + CoordinateText(first) + "," + CoordinateText(second) + "]");
}

std::string StateBody::Text() const {
  std::string text = "{";
  for (const auto& [key, value] : members_) {
    // Longer than the opening brace means that a member is already there.
    if (text.size() > 1) text += ",";
    text += JsonString(key) + ":" + value;
  }
  return text + "}";
}

std::string CoordinateText(double value) {
  // printf would write inf or nan, which JSON has no notation for.
  if (!std::isfinite(value)) return "0.0";
  // The largest finite double has 309 integer digits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", kMostFractionDigits, value);
  std::string text(buffer);
  // Drop trailing zeros of the fraction, keeping at least one digit.
  const size_t point = text.find('.');
  // 1 is printed as "1.000000000000000"; the loop stops at point + 2 and leaves "1.0".
  size_t end = text.size();
  while (end > point + 2 && text[end - 1] == '0') --end;
  text.resize(end);
  return text;
}

}  // namespace HueBridge
