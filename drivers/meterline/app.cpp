#include "drivers/meterline/app.h"

#include <cstdio>
#include <memory>

#include "drivers/common/arguments.h"
#include "drivers/common/framework_driver.h"
#include "drivers/meterline/globals.h"
#include "drivers/meterline/meter_root.h"
#include "drivers/meterline/rows.h"
#include "drivers/meterline/startup_options.h"
#include "hostlink/quillard_support.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "runtime/application.h"
#include "runtime/text.h"

namespace {

// Position of the significant change on the command line; it has no default.
constexpr size_t kSignificantChangePosition = 5;

// Runs once the device's positions are read (step marker 4): the threshold,
// its line, then the port, which opens as it is made.
std::unique_ptr<iAbstractPort> SetUpAndOpenPort(const std::vector<std::string>& args,
                                                const framework::DeviceAddress& device) {
  QuillardSupport::PollHost(3);
  // A line without the threshold is a run-time error reported with the
  // step marker; nothing is read past the end of the line.
  const std::string threshold =
      framework::Argument(args, kSignificantChangePosition, framework::MissingArguments::RunTimeError);
  Globals::gSignificantChange = rt::Val(threshold);
  QuillardSupport::LogToHost("Multimeter: significant change is " + rt::Str(Globals::gSignificantChange), 2);
  if (device.overTcp) return std::make_unique<cIPStreamAbstractor>(device.address, device.port);
  return std::make_unique<cSerialPortAbstractor>(device.portName);
}

void PrintStepMarker() {
  rt::Print("main loop exception at: " + std::to_string(static_cast<int>(framework::CurrentStep())));
}

}  // namespace

CommandSupportModule::UnitResult RefuseUnitCommand(cQuillardCommand& /*command*/) {
  QuillardSupport::LogToHost("no commands are accepted by the meter. Command ignored", 2);
  return CommandSupportModule::UnitResult::Silent;
}

void CloseMeterOnQuit() {
  if (Globals::gMeterRoot) Globals::gMeterRoot->Close();
}

int App::Event_Run(const std::vector<std::string>& args) {
  framework::FrameworkDriver driver;
  driver.hostRow = &meterline::HostRow();
  driver.portRow = &meterline::PortRow();
  driver.options = meterline::StartupOptions();
  driver.unitHandler = RefuseUnitCommand;
  driver.makeDriverObject = [] {
    Globals::gMeterRoot = std::make_unique<cMeterRoot>();
    CommandSupportModule::SetQuitAction(CloseMeterOnQuit);
    return Globals::gMeterRoot.get();
  };
  driver.makePort = [&args](const framework::DeviceAddress& device) { return SetUpAndOpenPort(args, device); };
  driver.beforeMainLoop = [] {
    // Also when the port failed: DoQuit is then set and the loop ends at once.
    QuillardSupport::LogToHost("Multimeter Ready.", 1);
    return true;
  };
  driver.releaseObjects = [] {
    CommandSupportModule::SetQuitAction(nullptr);
    Globals::gMeterRoot.reset();
  };
  try {
    return framework::RunFrameworkDriver(args, driver);
  } catch (const std::exception& error) {
    // Ends at once, without the drain; the operator also learns what was
    // wrong (a missing command-line position names the position).
    PrintStepMarker();
    std::fprintf(stderr, "error: %s\n", error.what());
    return 0;
  }
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  // An error inside an event handler ends the program the same way.
  PrintStepMarker();
  return false;
}
