/*
 * Holds the driver's shared settings, light table and timers, and hides the user name in log
 * texts. The timer headers are needed because unique_ptr must see the full type to destroy it.
 */
#include "drivers/lampbridge/hue_bridge.h"

#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/poll_timer.h"

namespace HueBridge {

std::string gHueUser;
std::string gBridgeAddress;
std::string gBridgePort;
std::map<int, cHueLight> gLights;
int gLastZigbeeChannel = 0;
std::unique_ptr<cPollTimer> gPollTimer;
std::unique_ptr<cDeepScanTimer> gDeepScanTimer;

namespace {
constexpr std::string_view kMask = "********";
}  // namespace

std::string MaskUserName(std::string_view text) {
  // An empty name would match at every position without moving `from`, and the loop would never
  // end.
  if (gHueUser.empty()) return std::string(text);
  std::string masked;
  size_t from = 0;
  for (size_t at = text.find(gHueUser); at != std::string_view::npos; at = text.find(gHueUser, from)) {
    masked.append(text.substr(from, at - from));
    masked.append(kMask);
    from = at + gHueUser.size();
  }
  masked.append(text.substr(from));
  return masked;
}

}  // namespace HueBridge
