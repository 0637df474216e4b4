#include <array>

#include "ports/port_profile.h"

namespace ports {
namespace {

using hostlink::Program;

// The thermostat's port: 9600 baud 8N1 with DTR, a 10-second connection
// wait, every debug line, "port is open" at level 2 and failures at level 4.
PortProfile Standard(Program program, const std::string& name) {
  PortProfile p;
  p.program = program;
  p.serial.failurePrefix = name + ": ";
  p.network.name = name;
  p.network.connectionEventLine = name + " Device connection event. ";
  return p;
}

PortProfile ThermoLine() { return Standard(Program::ThermoLine, "qTherm"); }

PortProfile DetectorLink() {
  // The access point is reached over TCP as a server of the driver's own;
  // the network row is only the standard one under the driver's name.
  auto p = Standard(Program::DetectorLink, "Rosim");
  p.serial.rateIndex = 12;  // 38400 baud
  return p;
}

PortProfile BoardLine() {
  auto p = Standard(Program::BoardLine, "arduino");
  p.network.failureLevel = 2;
  return p;
}

// Readers and sensors that may still hold a reading from before the
// connection: a long wait, and the first chunk thrown away.
PortProfile SlowStartingDevice(Program program, const std::string& name) {
  auto p = Standard(program, name);
  p.network.openWaitTicks = 5400;
  p.network.dropsLongFirstChunk = true;
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  return p;
}

PortProfile TagReader() {
  // Only the rate is the reader's choice (by reader type, at start-up); the
  // rest stays as the serial port comes.
  auto p = SlowStartingDevice(Program::TagReader, "RFID");
  p.serial.assertsDtr = false;
  p.serial.openedLine = "RFID opened port!\r";
  return p;
}

PortProfile RangeFinder() {
  auto p = SlowStartingDevice(Program::RangeFinder, "MaxSonar");
  p.serial.assertsDtr = false;
  p.network.logsAddressLines = true;
  p.network.connectionEventLine = "MaxSonar IP Device connection event. ";
  return p;
}

PortProfile MeterLine() {
  auto p = Standard(Program::MeterLine, "Multimeter");
  p.serial.rateIndex = 6;  // 4800 baud
  p.serial.flushReport = FlushReport::Bytes;
  p.network.openWaitTicks = 5400;
  p.network.logsOpenDebugLines = false;
  p.network.connectionEventLine.reset();
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  p.network.flushReport = FlushReport::Nothing;
  return p;
}

PortProfile ShadeLine() {
  auto p = Standard(Program::ShadeLine, "somfy");
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  return p;
}

const std::array<PortProfile, 7>& AllProfiles() {
  static const std::array<PortProfile, 7> profiles{ThermoLine(),  DetectorLink(), BoardLine(), TagReader(),
                                                   RangeFinder(), MeterLine(),    ShadeLine()};
  return profiles;
}

}  // namespace

const PortProfile& PortProfileFor(hostlink::Program program) {
  for (const auto& profile : AllProfiles()) {
    if (profile.program == program) return profile;
  }
  return AllProfiles().front();
}

const PortProfile& ActivePortProfile() { return PortProfileFor(hostlink::ActiveProfile().program); }

}  // namespace ports
