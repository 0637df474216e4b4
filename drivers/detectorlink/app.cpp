/*
 * Describes the access-point driver to the shared start-up and then hands it control. The driver
 * object lives in Globals::gRosim: one hook creates it and passes a plain pointer on as the port's
 * receiver, the unit handler looks it up, and the release hook destroys it. Ownership stays in
 * Globals throughout.
 */
#include "drivers/detectorlink/app.h"

#include "drivers/detectorlink/globals.h"
#include "drivers/detectorlink/rosim.h"
#include "drivers/detectorlink/rows.h"
#include "ports/ip_listen_abstractor.h"
#include "ports/serial_port_abstractor.h"

namespace detectorlink {

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard Rosim Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"};
  o.timeoutName = "Rosim";
  o.hasDevicePort = true;
  o.deviceLineName = "Rosim";
  // The listening port closes the line, whatever stands before it.
  o.deviceAddressAt = framework::DeviceAddressAt::LastTwo;
  o.earlyUnitCommands = framework::EarlyUnitCommands::Refused;
  // A second for the access point to connect or start talking.
  o.settleMs = 1000;
  // With pollsPort left at its default, the port is polled after each slice, so at most about five
  // times a second.
  o.sliceMs = 200;
  return o;
}

std::unique_ptr<iAbstractPort> MakeAccessPointPort(const framework::DeviceAddress& device) {
  if (device.overTcp) return std::make_unique<cIPListenAbstractor>(device.port);
  return std::make_unique<cSerialPortAbstractor>(device.portName);
}

CommandSupportModule::UnitResult RefuseUnitCommand(cQuillardCommand& command) {
  // The pointer is null until makeDriverObject has run and again after the release. The answer is
  // Refused either way, whatever the object does with the command.
  if (Globals::gRosim) Globals::gRosim->HandleQuillardCommand(command);
  return CommandSupportModule::UnitResult::Refused;
}

}  // namespace detectorlink

int App::Event_Run(const std::vector<std::string>& args) {
  framework::FrameworkDriver driver;
  driver.hostRow = &detectorlink::HostRow();
  driver.portRow = &detectorlink::PortRow();
  driver.options = detectorlink::Options();
  driver.unitHandler = detectorlink::RefuseUnitCommand;
  driver.makePort = detectorlink::MakeAccessPointPort;
  driver.makeDriverObject = [] {
    Globals::gRosim = std::make_unique<cRosim>();
    return Globals::gRosim.get();
  };
  // The reset leaves the pointer null, which is the state RefuseUnitCommand tests for.
  driver.releaseObjects = [] { Globals::gRosim.reset(); };
  return framework::RunFrameworkDriver(args, driver);
}

bool App::Event_UnhandledException(const std::exception& /*error*/) {
  rt::Print("unhandeled exception handling.");
  return false;
}
