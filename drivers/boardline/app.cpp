#include "drivers/boardline/app.h"

#include "drivers/boardline/arduino.h"
#include "drivers/boardline/globals.h"
#include "drivers/boardline/rows.h"
#include "drivers/common/framework_driver.h"
#include "runtime/application.h"

namespace {

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard Arduino Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"};
  o.timeoutName = "Arduino";
  o.hasDevicePort = true;
  o.deviceLineName = "Arduino";
  // The board gets a second to settle (many reset when the port opens).
  o.settleMs = 1000;
  o.sliceMs = 200;
  return o;
}

}  // namespace

CommandSupportModule::UnitResult HandUnitCommandToBoard(cQuillardCommand& command) {
  using Result = CommandSupportModule::UnitResult;
  // Host packets are dispatched while the driver is still starting; a unit
  // command then has nowhere to go.
  if (!Globals::gArduino) return Result::Silent;
  // A line handed to the port is acknowledged once the link took it whole.
  return Globals::gArduino->HandleQuillardCommand(command) ? Result::Pending : Result::Refused;
}

int App::Event_Run(const std::vector<std::string>& args) {
  framework::FrameworkDriver driver;
  driver.hostRow = &boardline::HostRow();
  driver.portRow = &boardline::PortRow();
  driver.options = Options();
  driver.unitHandler = HandUnitCommandToBoard;
  driver.makeDriverObject = [] {
    Globals::gArduino = std::make_unique<cArduino>();
    return Globals::gArduino.get();
  };
  driver.releaseObjects = [] { Globals::gArduino.reset(); };
  return framework::RunFrameworkDriver(args, driver);
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  rt::Print("unhandeled exception handling.");
  return false;
}
