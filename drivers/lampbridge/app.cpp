#include "drivers/lampbridge/app.h"

#include "drivers/lampbridge/bridge_address.h"
#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/light_commands.h"
#include "drivers/lampbridge/poll_timer.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace {

constexpr int kHostWaitSeconds = 15;
constexpr int kMainSliceMs = 100;

const char* const kConnectingLine = "Phillips Hue Bridge Interface version 4 (build 009) connecting...";
const char* const kNotIpLine =
    "Hue Bridge only operate on IP connections, not local serial ports. Please check your configuration.";
const char* const kBadAddressLine =
    "Hue Bridge address must be a host name or an IP address and nothing else. Please check your configuration.";
const char* const kBadUserLine =
    "Hue Bridge user name may hold only letters, digits, '-' and '_'. Please check your configuration.";

// Lets queued output reach the host before the program ends.
// A start-up line straight through the host socket, then `polls` polls so it
// leaves at once.
void SendStartupLine(const std::string& text, int level, int polls) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendLog(text, level);
  QuillardSupport::PollHost(polls);
}

// Refuses bridge settings that could change where a request goes. The user
// name is a secret and is never echoed.
bool BridgeSettingsAreUsable(const std::string& address) {
  if (!HueBridge::IsBridgeAddress(address)) {
    SendStartupLine(kBadAddressLine, 4, 2);
    return false;
  }
  if (!HueBridge::IsBridgeUserName(HueBridge::gHueUser)) {
    SendStartupLine(kBadUserLine, 4, 2);
    return false;
  }
  return true;
}

// Releases the driver's objects when the main routine ends, while the event
// loop they are registered with still exists.
class ReleaseAtExit {
 public:
  ReleaseAtExit() = default;
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;
  ~ReleaseAtExit() {
    HueBridge::gPollTimer.reset();
    HueBridge::gDeepScanTimer.reset();
    QuillardSupport::QuillardSocket.reset();
  }
};

}  // namespace

int App::Event_Run(const std::vector<std::string>& args) {
  // Positions missing from a short command line read as empty text.
  auto arg = [&args](size_t position) { return position < args.size() ? args[position] : std::string(); };
  const size_t last = args.empty() ? 0 : args.size() - 1;

  if (args.size() == 2) {
    rt::Print("Quillard Phillips Hue Bridge Driver\r");
    rt::Print("Copyright (c) the Quillard driver authors\r");
    rt::Print("version 4 (build 009)\r");
    QuillardSupport::DrainToHost();
    return 0;
  }

  const ReleaseAtExit release;
  hostlink::InstallProfile(hostlink::Program::LampBridge);
  const auto start = rt::Ticks();
  QuillardSupport::OpenQuillardConnection(arg(2), rt::IntVal(arg(3)), arg(4));
  HueBridge::gHueUser = arg(5);
  HueBridge::gLights.clear();
  CommandSupportModule::SetUnitHandler(HueBridge::DispatchLightCommand);

  if (!QuillardSupport::WaitForQuillardConnection(kHostWaitSeconds)) {
    rt::Print("Hue: Timeout waiting for answer from Quillard\r");
    QuillardSupport::DrainToHost();
    return 0;
  }
  Globals::writelog(kConnectingLine, 2);
  if (Globals::DebugMode) {
    SendStartupLine("Quillard connection successful after: " + std::to_string(rt::Ticks() - start) + " ticks.", 4, 3);
  }
  if (!rt::EqualsNoCase(arg(1), "IP")) {
    SendStartupLine(kNotIpLine, 4, 2);
    QuillardSupport::DrainToHost();
    return 0;
  }

  // The bridge is counted from the end of the line.
  const std::string address = last >= 1 ? arg(last - 1) : std::string();
  if (!BridgeSettingsAreUsable(address)) {
    QuillardSupport::DrainToHost();
    return 0;
  }
  HueBridge::gBridgeAddress = address;
  HueBridge::gBridgePort = HueBridge::BridgePortText(arg(last));
  SendStartupLine("Connecting to Hue Bridge at: " + HueBridge::gBridgeAddress + "...", 1, 0);

  // A quit that came with the start-up lines is taken before the first
  // request, which may block for its whole time-out.
  if (!Globals::DoQuit) HueBridge::DeepScan();
  HueBridge::gPollTimer = std::make_unique<cPollTimer>();
  HueBridge::gDeepScanTimer = std::make_unique<cDeepScanTimer>();

  while (!Globals::DoQuit) rt::DoEvents(kMainSliceMs);
  QuillardSupport::DrainToHost();
  return 0;
}

bool App::Event_UnhandledException(const std::exception& error) {
  rt::Print("unhandeled exception handling.");
  return false;
}
