// Feeds arbitrary bytes to the light bridge driver's reading of the
// bridge's replies, as a reply body: parsed as a deep scan's state (each
// member of its "lights" object loaded into a light, twice, so the second
// pass updates what the first one set), as a poll's reply for one light,
// and as the reply to a refused command. A light's JSON with a badly typed
// member must throw BadReplyData and change nothing; a refusal's words stay
// within their bound.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drivers/lampbridge/bridge_reply.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/host_row.h"
#include "drivers/lampbridge/hue_light.h"
#include "drivers/lampbridge/json_members.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The light's state as the driver keeps it, to tell that a refused JSON
// changed nothing.
std::string Picture(const cHueLight& light) {
  return std::to_string(light.on) + "," + std::to_string(light.brightness) + "," + std::to_string(light.hue) + "," +
         std::to_string(light.saturation) + "," + std::to_string(light.xcord) + "," +
         std::to_string(light.ycord) + "," + std::to_string(light.ColorTemp) + "," + light.colorMode + "," +
         light.DeviceType;
}

void Load(cHueLight& light, const nlohmann::json& json) {
  const std::string before = Picture(light);
  try {
    light.BuildFromJSON(json);
  } catch (const HueBridge::BadReplyData&) {
    Require(Picture(light) == before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hostlink::InstallProfile(lampbridge::HostRow());
  // Log lines go to standard output while no host is connected.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Globals::DebugMode = (data[0] & 1) != 0;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  // Packets for the host queue up on a socket that never connects; a new
  // one for every input keeps runs apart.
  QuillardSupport::QuillardSocket = std::make_unique<cQuillardDeviceSocket>();

  if (const auto state = HueBridge::ParseBridgeReply(reply)) {
    Require(state->is_object());
    cHueLight polled;
    polled.Address = 1;
    Load(polled, *state);
    const auto lights = state->find("lights");
    if (lights != state->end() && lights->is_object()) {
      cHueLight light;
      light.Address = 2;
      for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, json] : lights->items()) Load(light, json);
      }
    }
  }
  const std::string refusal = HueBridge::RefusalText(reply);
  Require(refusal.size() <= HueBridge::kMaxRefusalTextBytes);

  QuillardSupport::QuillardSocket.reset();
  return 0;
}
