#include "drivers/thermoline/app.h"

#include "drivers/common/framework_driver.h"
#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/globals.h"
#include "drivers/thermoline/rows.h"
#include "drivers/thermoline/send_time_timer.h"
#include "runtime/application.h"

namespace {

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard DIY Thermostat Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"};
  o.timeoutName = "DIYTherm";
  o.hasDevicePort = true;
  o.deviceLineName = "DIYTherm";
  // The device gets a second to settle before the first ping.
  o.settleMs = 1000;
  o.sliceMs = 200;
  return o;
}

}  // namespace

CommandSupportModule::UnitResult HandUnitCommandToThermostat(cQuillardCommand& command) {
  using Result = CommandSupportModule::UnitResult;
  // Host packets are dispatched while the driver is still starting; a unit
  // command then has nowhere to go.
  if (!Globals::gDIYTherm) return Result::Silent;
  // A line handed to the port is acknowledged once the link took it whole.
  return Globals::gDIYTherm->HandleQuillardCommand(command) ? Result::Pending : Result::Refused;
}

int App::Event_Run(const std::vector<std::string>& args) {
  framework::FrameworkDriver driver;
  driver.hostRow = &thermoline::HostRow();
  driver.portRow = &thermoline::PortRow();
  driver.options = Options();
  driver.unitHandler = HandUnitCommandToThermostat;
  driver.makeDriverObject = [] {
    Globals::gDIYTherm = std::make_unique<cDIYThermostat>();
    return Globals::gDIYTherm.get();
  };
  driver.beforeMainLoop = [] {
    Globals::gDIYTherm->DoPing();
    Globals::gSendTimeTimer = std::make_unique<cSendTimeTimer>();
    return true;
  };
  driver.releaseObjects = [] {
    Globals::gSendTimeTimer.reset();
    Globals::gDIYTherm.reset();
  };
  return framework::RunFrameworkDriver(args, driver);
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  rt::Print("unhandeled exception handling.");
  return false;
}
