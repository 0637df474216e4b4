#include "drivers/lampbridge/bridge_request.h"

#include "drivers/lampbridge/hue_bridge.h"
#include "runtime/text.h"

namespace HueBridge {

std::string BridgeURL(const std::string& tail) { return "http://" + gBridgeAddress + "/api/" + gHueUser + tail; }

void PrepareBridgeRequest(HueGetter& request, const std::string& tail) {
  // Every character of the URL is ASCII, so it goes out as it stands.
  request.OptionURL(BridgeURL(tail));
  request.OptionTimeOut(kRequestTimeOutSeconds);
  request.OptionPort(rt::IntVal(gBridgePort));
}

std::optional<std::string> BridgeGet(const std::string& tail) {
  HueGetter request;
  PrepareBridgeRequest(request, tail);
  if (request.Perform() != 0) {
    request.LogErrors();
    return std::nullopt;
  }
  return std::move(request.output);
}

}  // namespace HueBridge
