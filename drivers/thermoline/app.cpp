#include "drivers/thermoline/app.h"

#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/globals.h"
#include "drivers/thermoline/send_time_timer.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "ports/line_driver.h"
#include "runtime/event_loop.h"

namespace {

// The name the start-up lines carry.
const std::string kDriverName = "DIYTherm";

const std::vector<std::string> kBanner = {
    "Quillard DIY Thermostat Driver",
    "Copyright (c) the Quillard driver authors",
    "version 1 (build 001)",
};

// How long the device gets to settle before the first ping.
constexpr int kSettleMs = 1000;

}  // namespace

CommandSupportModule::UnitResult HandUnitCommandToThermostat(cQuillardCommand& command) {
  using Result = CommandSupportModule::UnitResult;
  // Host packets are dispatched while the driver is still starting; a unit
  // command then has nowhere to go.
  if (!Globals::gDIYTherm) return Result::Silent;
  return Globals::gDIYTherm->HandleQuillardCommand(command) ? Result::Handled : Result::Refused;
}

int App::Event_Run(const std::vector<std::string>& args) {
  hostlink::InstallProfile(hostlink::Program::ThermoLine);
  if (args.size() == 2) {
    linedriver::PrintBanner(kBanner);
    QuillardSupport::DrainToHost();
    return 0;
  }
  CommandSupportModule::SetUnitHandler(HandUnitCommandToThermostat);
  if (!linedriver::ConnectToHost(kDriverName, args)) {
    QuillardSupport::DrainToHost();
    return 0;
  }

  // These steps run also when the port failed to open (DoQuit is then set
  // and the main loop ends at once).
  linedriver::OpenDevicePort(kDriverName, args);
  Globals::gDIYTherm = std::make_unique<cDIYThermostat>();
  Globals::gAbstractedPort->PortSetParent(Globals::gDIYTherm.get());
  rt::DoEvents(kSettleMs);
  Globals::gDIYTherm->DoPing();
  Globals::gSendTimeTimer = std::make_unique<cSendTimeTimer>();

  linedriver::RunMainLoop();
  QuillardSupport::DrainToHost();

  Globals::gSendTimeTimer.reset();
  Globals::gAbstractedPort.reset();
  Globals::gDIYTherm.reset();
  return 0;
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  rt::Print("unhandeled exception handling.");
  return false;
}
