#include "drivers/lampbridge/light_commands.h"

#include <algorithm>

#include "drivers/lampbridge/bridge_reply.h"
#include "drivers/lampbridge/bridge_request.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/state_body.h"
#include "runtime/text.h"

namespace HueBridge {
namespace {

std::string StateTail(const cHueLight& light) { return "/lights/" + std::to_string(light.Address) + "/state"; }

void AddStoredColour(StateBody& body, const cHueLight& light) {
  if (rt::EqualsNoCase(light.colorMode, "hs")) {
    body.AddInteger("hue", light.hue);
    body.AddInteger("sat", light.saturation);
  } else if (rt::EqualsNoCase(light.colorMode, "xy")) {
    body.AddCoordinates("xy", light.xcord, light.ycord);
  } else if (rt::EqualsNoCase(light.colorMode, "ct")) {
    body.AddInteger("ct", light.ColorTemp);
  }
}

void AddColour(StateBody& body, const cQuillardCommand& command, const cHueLight& light) {
  if (command.HasKey("HueV") && command.HasKey("Satu")) {
    body.AddInteger("hue", rt::IntVal(command.GetMulti("HueV")));
    body.AddInteger("sat", rt::IntVal(command.GetMulti("Satu")));
  } else if (command.HasKey("CTmp")) {
    body.AddInteger("ct", rt::IntVal(command.GetMulti("CTmp")));
  } else if (command.HasKey("XVal") && command.HasKey("YVal")) {
    body.AddCoordinates("xy", rt::Val(command.GetMulti("XVal")), rt::Val(command.GetMulti("YVal")));
  } else {
    AddStoredColour(body, light);
  }
}

// Sends `body` as the PUT set up in `request` and tells whether the bridge
// took it. The bridge answers each part of a state change on its own, so a
// reply may hold successes and errors side by side (a level sent to an
// on/off plug: "on" succeeds, "bri" is not available): the change counts as
// taken when at least one part succeeded. The errors of the reply are logged
// at level 4 all the same, and so is a reply in which nothing succeeded; a
// failed transfer and an HTTP status other than 2xx are logged too and
// count as not taken.
bool SendStateBody(HueGetter& request, const std::string& body, bool logReplyInDebug) {
  request.data = body;
  if (request.Perform() != 0) {
    request.LogErrors();
    return false;
  }
  const std::string& reply = request.output;
  if (logReplyInDebug && Globals::DebugMode) Globals::writelog("reply=" + reply, 4);
  const long status = request.ResponseCode();
  if (status < 200 || status > 299) {
    std::string line = "the Hue Bridge refused the command with HTTP status " + std::to_string(status);
    if (const std::string said = RefusalText(reply); !said.empty()) line += ": " + said;
    Globals::writelog(line, 4);
    return false;
  }
  const bool succeeded = rt::InStr(reply, "success") > 0;
  if (!succeeded || rt::InStr(reply, "error") > 0) Globals::writelog(reply, 4);
  return succeeded;
}

}  // namespace

int ClampBrightness(int brightness) { return std::clamp(brightness, kLowestBrightness, kHighestBrightness); }

std::string OnStateBody(const cQuillardCommand& command, cHueLight& light) {
  StateBody body;
  body.AddBoolean("on", true);
  const std::string rate = command.GetMulti("Rate");
  if (!rate.empty()) body.AddInteger("transitiontime", rt::IntVal(rate));
  if (rt::EqualsNoCase(command.GetMulti("mcmd"), "SetValue")) {
    light.SetBrightnessPercent(rt::IntVal(command.GetMulti("Valu")));
    light.brightness = ClampBrightness(light.brightness);
    body.AddInteger("bri", light.brightness);
  }
  AddColour(body, command, light);
  return body.Text();
}

std::string OffStateBody() {
  StateBody body;
  body.AddBoolean("on", false);
  return body.Text();
}

std::string BlinkStateBody(const std::string& rate) {
  StateBody body;
  if (rt::EqualsNoCase(rate, "select")) {
    body.AddText("alert", "select");
  } else if (rt::EqualsNoCase(rate, "lselect")) {
    body.AddText("alert", "lselect");
  } else if (rt::EqualsNoCase(rate, "colorloop")) {
    body.AddText("effect", "colorloop");
  } else {
    body.AddText("effect", "none");
    body.AddText("alert", "none");
  }
  return body.Text();
}

CommandSupportModule::UnitResult DispatchLightCommand(cQuillardCommand& command) {
  using Result = CommandSupportModule::UnitResult;
  const std::string addr = command.GetMulti("addr");
  const auto light = gLights.find(rt::IntVal(addr));
  if (light == gLights.end()) {
    Globals::writelog("the hue bridge doesn't know about a light at address (" + addr + ")", 4);
    std::string known = "hue lights in index: ";
    for (const auto& [number, unused] : gLights) known += " (" + std::to_string(number) + ")";
    Globals::writelog(known, 4);
    return Result::Silent;
  }
  return light->second.HandleQuillardCommand(command) ? Result::Handled : Result::Silent;
}

}  // namespace HueBridge

bool cHueLight::HandleQuillardCommand(cQuillardCommand& command) {
  const std::string mcmd = command.GetMulti("mcmd");
  if (rt::EqualsNoCase(mcmd, "ON") || rt::EqualsNoCase(mcmd, "SetValue")) return HandleONorDim(command);
  if (rt::EqualsNoCase(mcmd, "OFF")) return HandleOff(command);
  if (rt::EqualsNoCase(mcmd, "blink")) return HandleBlinkCommand(command);
  return true;  // nothing asked of the bridge
}

bool cHueLight::HandleONorDim(cQuillardCommand& command) {
  HueGetter request;
  HueBridge::PrepareBridgeRequest(request, HueBridge::StateTail(*this));
  if (Globals::DebugMode) {
    const std::string url = HueBridge::MaskUserName(request.OptionURL());
    Globals::writelog("HandleONorDim with URL: " + url, 4);
    Globals::writelog("(" + Globals::Hexify(url) + ")", 4);
  }
  request.OptionPut(true);
  const std::string body = HueBridge::OnStateBody(command, *this);
  if (Globals::DebugMode) {
    Globals::writelog("on command (" + body + ")", 4);
    Globals::writelog("workJSONString=" + body, 4);
    Globals::writelog("(" + Globals::Hexify(body) + ")", 4);
  }
  const bool done = HueBridge::SendStateBody(request, body, true);
  SendNextAsUpdate = true;
  return done;
}

bool cHueLight::HandleOff(cQuillardCommand& command) {
  HueGetter request;
  HueBridge::PrepareBridgeRequest(request, HueBridge::StateTail(*this));
  if (Globals::DebugMode) {
    Globals::writelog("OFF url: (" + HueBridge::MaskUserName(request.OptionURL()) + ")", 4);
  }
  request.OptionPut(true);
  const bool done = HueBridge::SendStateBody(request, HueBridge::OffStateBody(), false);
  SendNextAsUpdate = true;
  return done;
}

bool cHueLight::HandleBlinkCommand(cQuillardCommand& command) {
  HueGetter request;
  HueBridge::PrepareBridgeRequest(request, HueBridge::StateTail(*this));
  request.OptionPut(true);
  // An alert flashes the lamp once more each time the bridge gets it.
  request.OptionFreshConnection(true);
  const std::string body = HueBridge::BlinkStateBody(command.GetMulti("Rate"));
  const bool done = HueBridge::SendStateBody(request, body, false);
  SendNextAsUpdate = true;
  return done;
}
