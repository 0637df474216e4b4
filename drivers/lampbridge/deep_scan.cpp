#include "drivers/lampbridge/deep_scan.h"

#include <nlohmann/json.hpp>

#include "drivers/lampbridge/bridge_reply.h"
#include "drivers/lampbridge/bridge_request.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/json_members.h"
#include "hostlink/quillard_support.h"
#include "runtime/memory_release.h"
#include "runtime/text.h"

namespace HueBridge {
namespace {

using nlohmann::json;

constexpr int kNoChannel = -1;

void SendZigbeeChannel(int channel) {
  cQuillardCommand packet;
  packet.SetMulti("mcmd", "SetValue");
  packet.SetMulti("Valu", std::to_string(channel));
  packet.SetMulti("addr", "zigbeechannel");
  packet.SetMulti("UpDt", "True");
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(packet);
}

// Reports the channel when it differs from the last one reported.
void ReportZigbeeChannel(const json& state) {
  const auto config = state.find("config");
  if (config == state.end() || !config->is_object()) return;
  int channel = kNoChannel;
  try {
    channel = ReadInteger(*config, "zigbeechannel").value_or(kNoChannel);
  } catch (const BadReplyData& error) {
    Globals::writelog(std::string("the bridge's config is unusable: ") + error.what(), 4);
    return;
  }
  if (channel == gLastZigbeeChannel) return;
  gLastZigbeeChannel = channel;
  SendZigbeeChannel(channel);
}

// One member of the bridge's "lights": the light is added to the table when
// new and takes its JSON. Whatever goes wrong is logged, and the scan goes on
// with the next light.
void LoadLight(const std::string& name, const json& light_json) {
  try {
    if (!light_json.is_object()) throw BadReplyData("the light's data is not an object");
    const int number = rt::IntVal(name);
    auto [entry, created] = gLights.try_emplace(number);
    if (created) entry->second.Address = number;
    if (!entry->second.BuildFromJSON(light_json)) {
      Globals::writelog("error building light from JSON with index " + name, 4);
    }
  } catch (const std::exception& error) {
    Globals::writelog("error loading hue light at index " + name + ": " + error.what(), 4);
  }
}

// What the deep scan reads: the lights, as a light's poll reads one, and
// the radio channel of the configuration.
bool ReadByTheDeepScan(const std::vector<std::string>& path) {
  if (path.empty()) return true;
  if (path[0] == "lights") return ReadOfALight(path, 2);
  if (path[0] == "config") return path.size() != 2 || path[1] == "zigbeechannel";
  return false;
}

}  // namespace

void DeepScan() {
  rt::ReleaseAfterReply release;
  const auto reply = BridgeGet("");
  if (!reply) return;
  release.Note(reply->size());
  if (Globals::DebugMode) {
    Globals::writelog("deep scan return...", 4);
    Globals::writelog(*reply, 4);
  }
  const auto state = ParseBridgeReply(*reply, ReadByTheDeepScan);
  if (!state) {
    Globals::writelog("unable to parse JSON reply", 4);
    return;
  }
  const auto lights = state->find("lights");
  if (lights == state->end()) {
    Globals::writelog("no lights data in deep scan", 4);
    return;
  }
  ReportZigbeeChannel(*state);
  if (!lights->is_object()) {
    Globals::writelog("the lights data in the deep scan is not an object", 4);
    return;
  }
  for (const auto& [name, light_json] : lights->items()) LoadLight(name, light_json);
}

}  // namespace HueBridge

cDeepScanTimer::cDeepScanTimer() {
  SetAction([this] { Event_Action(); });
  SetPeriod(kPeriodMs);
  SetMode(Mode::Multiple);
}

void cDeepScanTimer::Event_Action() {
  // Host packets wait while a request blocks; a quit among them is taken
  // before another request starts.
  QuillardSupport::PollHost();
  if (Globals::DoQuit) return;
  HueBridge::DeepScan();
}
