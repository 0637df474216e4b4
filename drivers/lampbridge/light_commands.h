// Host commands for the lights: finding the light a packet names, and the
// state body each command sends to the bridge.
#pragma once

#include <string>

#include "drivers/lampbridge/hue_light.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_command.h"

namespace HueBridge {

// The bridge's brightness range; levels from the host are kept inside it.
inline constexpr int kLowestBrightness = 0;
inline constexpr int kHighestBrightness = 255;

int ClampBrightness(int brightness);

// The body of "ON" and "SetValue": on, the transition time when "Rate" is
// given, for "SetValue" the level (stored in the light's `brightness`,
// clamped to the bridge's range), then the colour: hue and saturation when
// both are given, else the colour temperature, else x and y when both are
// given, else the light's stored colour by its colour mode.
std::string OnStateBody(const cQuillardCommand& command, cHueLight& light);
// The body of "OFF": off, nothing else.
std::string OffStateBody();
// The body of "blink" for the effect named in "Rate".
std::string BlinkStateBody(const std::string& rate);

// Picks the light by the packet's "addr" and carries the command out.
// Handled (acknowledged) when the light took it, wholly or in part; Silent
// when the light is unknown or nothing of the command succeeded, both logged
// here.
CommandSupportModule::UnitResult DispatchLightCommand(cQuillardCommand& command);

}  // namespace HueBridge
