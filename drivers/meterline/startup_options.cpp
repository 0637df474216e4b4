#include "drivers/meterline/startup_options.h"

namespace meterline {

framework::StartupOptions StartupOptions() {
  framework::StartupOptions o;
  o.banner = {"Quillard Multimeter Driver", "Compatible with the radio shack model 22-812",
              "Copyright (c) the Quillard driver authors", "version 1.0"};
  o.timeoutName = "MultiMeter";
  // The host may start the meter's driver long before it listens.
  o.hostWaitSeconds = 1000;
  o.logsConnectionTime = false;
  o.hasDevicePort = true;
  o.deviceLineName = "Multimeter";
  // "IP" with "" or port 0 opens a serial port named "IP".
  o.ipWithoutAddressOpensSerialPort = true;
  o.logsOpeningDevice = false;
  o.connectionLines = framework::StartupLines::Never;
  o.driverObject = framework::DriverObjectOrder::BeforePort;
  o.earlyUnitCommands = framework::EarlyUnitCommands::HandledFromStart;
  o.sliceMs = 10;
  // The port's events run inside the event loop; nobody polls it.
  o.pollsPort = false;
  // Only the host's quit and ping close the port (through the decoder).
  o.closesPortAfterLoop = false;
  return o;
}

}  // namespace meterline
