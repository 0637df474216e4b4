#include "drivers/shadeline/app.h"

#include "drivers/shadeline/globals.h"
#include "drivers/shadeline/rows.h"
#include "drivers/shadeline/somfy.h"
#include "runtime/application.h"

namespace {

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard Somfy Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"};
  o.timeoutName = "Somfy";
  // The host starts many drivers at once; each waits a little so that they
  // do not all connect in the same moment.
  o.startDelay = framework::StartDelay{100, 3000, {}};
  o.hasDevicePort = true;
  o.deviceLineName = "somfy";
  o.deviceAddressAt = framework::DeviceAddressAt::LastTwo;
  o.logsOpeningDevice = false;
  o.settleMs = 1000;
  o.sliceMs = 200;
  return o;
}

}  // namespace

CommandSupportModule::UnitResult HandUnitCommandToShades(cQuillardCommand& command) {
  if (Globals::gSomfy) Globals::gSomfy->HandleQuillardCommand(command);
  return CommandSupportModule::UnitResult::Silent;
}

namespace shadeline {

framework::FrameworkDriver Driver() {
  framework::FrameworkDriver driver;
  driver.hostRow = &HostRow();
  driver.portRow = &PortRow();
  driver.options = Options();
  driver.unitHandler = HandUnitCommandToShades;
  driver.makeDriverObject = [] {
    Globals::gSomfy = std::make_unique<cSomfy>();
    return Globals::gSomfy.get();
  };
  driver.onPortReady = [] {
    // A port that did not open has logged why; the driver then just ends.
    if (!Globals::DoQuit) Globals::writelog(kReadyLine, 2);
  };
  driver.releaseObjects = [] { Globals::gSomfy.reset(); };
  return driver;
}

}  // namespace shadeline

int App::Event_Run(const std::vector<std::string>& args) {
  return framework::RunFrameworkDriver(args, shadeline::Driver());
}

bool App::Event_UnhandledException(const std::exception& error) {
  Globals::LogStackTrace(error);
  return false;
}
