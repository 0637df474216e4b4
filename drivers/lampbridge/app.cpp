#include "drivers/lampbridge/app.h"

#include "drivers/common/framework_driver.h"
#include "drivers/lampbridge/bridge_address.h"
#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/host_row.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/light_commands.h"
#include "drivers/lampbridge/poll_timer.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "runtime/text.h"

namespace {

const char* const kConnectingLine = "Phillips Hue Bridge Interface version 4 (build 009) connecting...";
const char* const kNotIpLine =
    "Hue Bridge only operate on IP connections, not local serial ports. Please check your configuration.";
const char* const kBadAddressLine =
    "Hue Bridge address must be a host name or an IP address and nothing else. Please check your configuration.";
const char* const kBadUserLine =
    "Hue Bridge user name may hold only letters, digits, '-' and '_'. Please check your configuration.";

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

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard Phillips Hue Bridge Driver", "Copyright (c) the Quillard driver authors",
              "version 4 (build 009)"};
  o.timeoutName = "Hue";
  // Positions missing from a short command line read as empty text.
  o.missingArguments = framework::MissingArguments::ReadAsEmpty;
  // The light dispatcher needs no driver object: an unknown light is
  // simply not answered.
  o.earlyUnitCommands = framework::EarlyUnitCommands::HandledFromStart;
  o.sliceMs = 100;
  o.pollsPort = false;
  return o;
}

}  // namespace

int App::Event_Run(const std::vector<std::string>& args) {
  // Positions missing from a short command line read as empty text.
  auto arg = [&args](size_t position) { return position < args.size() ? args[position] : std::string(); };
  const size_t last = args.empty() ? 0 : args.size() - 1;

  framework::FrameworkDriver driver;
  driver.hostRow = &lampbridge::HostRow();
  driver.options = Options();
  driver.unitHandler = HueBridge::DispatchLightCommand;
  driver.readSettings = [&] {
    HueBridge::gHueUser = arg(5);
    HueBridge::gLights.clear();
  };
  driver.onHostConnected = [] { Globals::writelog(kConnectingLine, 2); };
  driver.beforeMainLoop = [&] {
    if (!rt::EqualsNoCase(arg(1), "IP")) {
      SendStartupLine(kNotIpLine, 4, 2);
      return false;
    }
    // The bridge is counted from the end of the line.
    const std::string address = last >= 1 ? arg(last - 1) : std::string();
    if (!BridgeSettingsAreUsable(address)) return false;
    HueBridge::gBridgeAddress = address;
    HueBridge::gBridgePort = HueBridge::BridgePortText(arg(last));
    SendStartupLine("Connecting to Hue Bridge at: " + HueBridge::gBridgeAddress + "...", 1, 0);

    // A quit that came with the start-up lines is taken before the first
    // request, which may block for its whole time-out.
    if (!Globals::DoQuit) HueBridge::DeepScan();
    HueBridge::gPollTimer = std::make_unique<cPollTimer>();
    HueBridge::gDeepScanTimer = std::make_unique<cDeepScanTimer>();
    return true;
  };
  driver.releaseObjects = [] {
    HueBridge::gPollTimer.reset();
    HueBridge::gDeepScanTimer.reset();
  };
  return framework::RunFrameworkDriver(args, driver);
}

bool App::Event_UnhandledException(const std::exception& error) {
  rt::Print("unhandeled exception handling.");
  return false;
}
