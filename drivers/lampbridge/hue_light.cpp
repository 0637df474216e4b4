/*
 * Keeps one light's stored state in step with the bridge and reports changes to the host. A JSON
 * reading is parsed whole first, then copied field by field, and a single report follows if
 * something differed. The report is built from the stored fields, so these must be up to date
 * before it is sent. Brightness is held in the bridge's steps and turned into percent just for the
 * host.
 */
#include "drivers/lampbridge/hue_light.h"

#include <climits>
#include <cmath>

#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/light_json.h"
#include "hostlink/quillard_support.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

constexpr double kPercentPerStep = 0.39215686274509803;  // 100 / 255
// Not the exact inverse of the factor above: with truncation both ways, 50 percent is stored as
// 127, and 127 reads back as 49.
constexpr double kStepsPerPercent = 2.54;

// The value without its fraction, kept inside the Integer range.
int TruncateToInt(double value) {
  const double whole = std::trunc(value);
  // The limits are tested before the cast, since converting a double outside the int range is
  // undefined behaviour.
  if (whole >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (whole <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(whole);
}

// Stores `value` in `field` when it is there and differs.
template <typename Field>
void Take(Field& field, const std::optional<Field>& value, bool& changed) {
  if (value && *value != field) {
    field = *value;
    changed = true;
  }
}

}  // namespace

bool cHueLight::BuildFromJSON(const nlohmann::json& json) {
  const HueBridge::LightReading reading = HueBridge::ReadLightJson(json);
  if (reading.type) DeviceType = *reading.type;
  if (!reading.hasState) {
    if (Globals::DebugMode) {
      Globals::writelog("update for " + std::to_string(Address) + " but has no state data.", 4);
      Globals::writelog(rt::JsonText(json), 4);
    }
    // SendNextAsUpdate stays set here, for the first reading that does have a state.
    return false;
  }

  bool changed = false;
  Take(on, reading.on, changed);
  Take(brightness, reading.brightness, changed);
  Take(hue, reading.hue, changed);
  Take(saturation, reading.saturation, changed);
  Take(xcord, reading.x, changed);
  Take(ycord, reading.y, changed);
  if (reading.xyUnusable) Globals::writelog("exception while loading xy parameters.", 4);
  Take(ColorTemp, reading.colorTemp, changed);
  if (reading.colorMode && !rt::EqualsNoCase(*reading.colorMode, colorMode)) {
    colorMode = *reading.colorMode;
    changed = true;
  }

  if (changed) SendONStateToQuillard(SendNextAsUpdate);
  // Cleared after each reading with a state, even when nothing differed and no report went out.
  SendNextAsUpdate = false;
  return true;
}

void cHueLight::SendONStateToQuillard(bool isUpdate) {
  cQuillardCommand report;
  report.SetMulti("mcmd", on ? "SetValue" : "OFF");
  if (on) report.SetMulti("Valu", std::to_string(GetBrightnessPercent()));
  report.SetMulti("addr", std::to_string(Address));
  if (isUpdate) report.SetMulti("UpDt", "True");
  report.SetMulti("HueV", std::to_string(hue));
  report.SetMulti("Satu", std::to_string(saturation));
  report.SetMulti("XVal", rt::Str(xcord));
  report.SetMulti("YVal", rt::Str(ycord));
  report.SetMulti("CTmp", std::to_string(ColorTemp));
  report.SetMulti("ClMd", colorMode);
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(report);
}

int cHueLight::GetBrightnessPercent() const { return TruncateToInt(brightness * kPercentPerStep); }

void cHueLight::SetBrightnessPercent(int percent) { brightness = TruncateToInt(percent * kStepsPerPercent); }
