// Reading one light's JSON from the bridge (a member of the bridge's
// "lights" object, or the reply to a poll of that light). Every member the
// driver takes is read and type-checked before any of it is stored, so a
// reply with a badly typed member changes nothing at all.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "drivers/lampbridge/json_members.h"

namespace HueBridge {

// What one light's JSON says; absent members stay empty.
struct LightReading {
  std::optional<std::string> type;
  bool hasState = false;
  std::optional<bool> on;
  std::optional<int> brightness;  // "bri"
  std::optional<int> hue;
  std::optional<int> saturation;  // "sat"
  std::optional<int> colorTemp;   // "ct"
  std::optional<std::string> colorMode;
  // "xy": the coordinates read before the first unusable part, and whether
  // there was one (not an array, fewer than two elements, not a number).
  std::optional<double> x;
  std::optional<double> y;
  bool xyUnusable = false;
};

// Throws BadReplyData naming the first member of the wrong type: the light
// JSON or its "state" not an object, "on" not true or false, "type" or
// "colormode" not text, a number member that is no number or does not fit
// an Integer. A bad "xy" is not an error here (see xyUnusable).
LightReading ReadLightJson(const nlohmann::json& light);

}  // namespace HueBridge
