// The driver's picture of one bridge light: the state the bridge last
// reported and the light number, which is also the light's unit address at
// the host. Its reports go to the host here; its commands are in
// light_commands.cpp and its poll in poll_timer.cpp.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "hostlink/quillard_command.h"

class cHueLight {
 public:
  bool on = false;
  int brightness = 0;  // the bridge's "bri", 0 to 255
  int hue = 0;
  int saturation = 0;
  double xcord = 0;       // CIE x
  double ycord = 0;       // CIE y
  int ColorTemp = 0;      // mired
  std::string colorMode;  // "hs", "xy", "ct" or empty
  int Address = 0;
  // The next report carries "UpDt": the first after creation or a command.
  bool SendNextAsUpdate = true;
  std::string DeviceType;

  // Takes the light's JSON from the bridge and, when anything changed, sends
  // one state report. False when the JSON holds no "state". A JSON with a
  // badly typed member throws HueBridge::BadReplyData and changes nothing.
  bool BuildFromJSON(const nlohmann::json& json);

  // Sends the light's state to the host; "UpDt" only when isUpdate.
  void SendONStateToQuillard(bool isUpdate);

  // Carries out a host command for this light. True when the bridge took
  // it, at least in part (or it asked for nothing); false when nothing of it
  // succeeded, which has then been logged.
  bool HandleQuillardCommand(cQuillardCommand& command);
  bool HandleONorDim(cQuillardCommand& command);
  bool HandleOff(cQuillardCommand& command);
  bool HandleBlinkCommand(cQuillardCommand& command);

  // `brightness` as percent (255 gives 100, 254 gives 99).
  int GetBrightnessPercent() const;
  // `brightness` from a percent (100 gives 254). Not clamped to the
  // bridge's range; the caller clamps.
  void SetBrightnessPercent(int percent);

  // Fetches the light's state from the bridge and takes it.
  void poll();
};
