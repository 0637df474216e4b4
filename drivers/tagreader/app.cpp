#include "drivers/tagreader/app.h"

#include <memory>

#include "drivers/common/framework_driver.h"
#include "drivers/tagreader/globals.h"
#include "drivers/tagreader/reader_settings.h"
#include "drivers/tagreader/reader_type.h"
#include "drivers/tagreader/rfid.h"
#include "drivers/tagreader/rows.h"
#include "drivers/tagreader/sweep_pace.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_support.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"

namespace {

framework::StartupOptions Options() {
  framework::StartupOptions o;
  o.banner = {"Quillard RFID Driver", "Copyright (c) the Quillard driver authors", "version 2 (build 005)"};
  o.timeoutName = "RFID";
  // A line without the host's or the device's positions names the first
  // one missing and ends the driver; the reader's own positions may be left
  // off (reader_settings.h).
  o.hasDevicePort = true;
  o.deviceLineName = "RFID";
  // The serial set-up reads the reader type.
  o.driverObject = framework::DriverObjectOrder::BeforePort;
  // The driver takes no unit commands at any time.
  o.earlyUnitCommands = framework::EarlyUnitCommands::HandledFromStart;
  o.sliceMs = tagreader::kDefaultSliceMs;
  o.pollsPort = false;
  return o;
}

void LogNow(const std::string& text, int level) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendLog(text, level);
  QuillardSupport::PollHost(3);
}

// The driver makes no host units: every unit command, key/value packets
// among them, gets neither an answer nor a line.
CommandSupportModule::UnitResult IgnoreUnitCommand(cQuillardCommand& /*command*/) {
  return CommandSupportModule::UnitResult::Silent;
}

}  // namespace

int App::Event_Run(const std::vector<std::string>& args) {
  SleepTime = tagreader::kDefaultSliceMs;
  const tagreader::ReaderSettings settings = tagreader::ReadReaderSettings(args);
  tagreader::SweepPace pace;

  framework::FrameworkDriver driver;
  driver.hostRow = &tagreader::HostRow();
  driver.portRow = &tagreader::PortRow();
  driver.options = Options();
  driver.unitHandler = IgnoreUnitCommand;
  driver.makeDriverObject = [&settings]() -> iAbstractPortReceiver* {
    if (Globals::DebugMode) {
      if (QuillardSupport::QuillardSocket) {
        QuillardSupport::QuillardSocket->SendLog("RFID device type setting is: (" + settings.type + ")", 4);
        QuillardSupport::QuillardSocket->SendLog("RFID tag timeout setting is: (" + settings.timeoutText + ")", 4);
      }
      QuillardSupport::PollHost(3);
    }
    Globals::gRFID = std::make_unique<cRFID>(settings.type, settings.timeoutSeconds);
    return Globals::gRFID.get();
  };
  driver.makePort = [this](const framework::DeviceAddress& device) -> std::unique_ptr<iAbstractPort> {
    if (device.overTcp) return std::make_unique<cIPStreamAbstractor>(device.address, device.port);
    // The reader type chooses the line speed and the loop's pace.
    const tagreader::SerialPace pace = tagreader::SerialPaceOf(Globals::gRFID->Kind);
    ports::SerialProfile line = tagreader::PortRow().serial;
    if (pace.rateIndex) line.rateIndex = *pace.rateIndex;
    SleepTime = pace.sliceMs;
    return std::make_unique<cSerialPortAbstractor>(device.portName, line);
  };
  driver.onPortReady = [] { LogNow("RFID READY.", 1); };
  driver.currentSliceMs = [this] { return SleepTime; };
  driver.afterSlice = [&pace] {
    if (pace.Turn()) Globals::gRFID->ProcessTimeouts();
    return true;
  };
  driver.releaseObjects = [] { Globals::gRFID.reset(); };
  return framework::RunFrameworkDriver(args, driver);
}
