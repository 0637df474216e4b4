/*
 * Turns one light's JSON into a LightReading without touching a light object. The type is read
 * first, then the members of "state"; a badly typed one throws and the partial reading is lost,
 * while a bad "xy" just sets a flag and reading goes on.
 */
#include "drivers/lampbridge/light_json.h"

namespace HueBridge {
namespace {

using nlohmann::json;

void ReadXY(const json& state, LightReading& reading) {
  const auto xy = state.find("xy");
  if (xy == state.end()) return;
  if (!xy->is_array()) {
    reading.xyUnusable = true;
    return;
  }
  std::optional<double>* const coordinates[] = {&reading.x, &reading.y};
  for (size_t i = 0; i < 2; ++i) {
    // The size is tested first, so a short array is not indexed past its end; [0.3] keeps x and
    // leaves y empty.
    if (i >= xy->size() || !(*xy)[i].is_number()) {
      reading.xyUnusable = true;
      return;
    }
    *coordinates[i] = (*xy)[i].get<double>();
  }
}

}  // namespace

LightReading ReadLightJson(const json& light) {
  if (!light.is_object()) throw BadReplyData("the light's data is not an object");
  LightReading reading;
  reading.type = ReadText(light, "type");
  const auto state = light.find("state");
  if (state == light.end()) return reading;
  if (!state->is_object()) throw BadReplyData("\"state\" is not an object");
  reading.hasState = true;
  reading.on = ReadBoolean(*state, "on");
  reading.brightness = ReadInteger(*state, "bri");
  reading.hue = ReadInteger(*state, "hue");
  reading.saturation = ReadInteger(*state, "sat");
  ReadXY(*state, reading);
  reading.colorTemp = ReadInteger(*state, "ct");
  reading.colorMode = ReadText(*state, "colormode");
  return reading;
}

}  // namespace HueBridge
