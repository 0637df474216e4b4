// Where the driver programs differ in their device port: line settings,
// how long a TCP connection is waited for, what is done with the first
// chunk, and the texts and levels of the lines logged. One implementation
// of each port reads the running program's row.
#pragma once

#include <optional>
#include <string>

#include "hostlink/host_profile.h"
#include "runtime/serial_port.h"

namespace ports {

// What PortFlush reports in debug mode.
enum class FlushReport {
  ByteCount,  // "port flush reads N bytes." (serial: "port flush empty" for none)
  Bytes,      // "port flush reads (" + the bytes, carriage returns as "/13", + ")"
  Nothing,
};

struct SerialProfile {
  // Heads both failure lines: prefix + "unable to find a serial port named: " + name.
  std::string failurePrefix;
  // Index into the rate list of rt::BaudForRateIndex.
  int rateIndex = 8;  // 9600 baud
  int dataBits = 8;
  rt::Parity parity = rt::Parity::None;
  int stopBits = 1;
  bool assertsDtr = true;
  // Printed to standard output (not to the host) once the port is open.
  std::optional<std::string> openedLine;
  FlushReport flushReport = FlushReport::ByteCount;
};

struct NetworkProfile {
  // Heads the debug lines: name + " opening IP connection, polling and waiting...".
  std::string name;
  // How long PortOpen waits for the connection, in ticks of 1/60 s.
  int openWaitTicks = 600;
  bool logsOpenDebugLines = true;
  // Logs "theAddress=(...)" and "theport = (...)" before connecting,
  // whatever the debug flag.
  bool logsAddressLines = false;
  // The debug line of the connection event. Without one the port does not
  // react to the connection at all (InitialFlush stays false).
  std::optional<std::string> connectionEventLine;
  // The first chunk after connecting is dropped when it is longer than
  // 5 bytes: what such devices send first is left over from before.
  bool dropsLongFirstChunk = false;
  // Level of the "port is open" line; none: a successful open is not logged.
  std::optional<int> openLineLevel = 2;
  // Level of "IP Open  to " + address + ":" + port + " failed.".
  int failureLevel = 4;
  FlushReport flushReport = FlushReport::ByteCount;
};

struct PortProfile {
  hostlink::Program program = hostlink::Program::ThermoLine;
  SerialProfile serial;
  NetworkProfile network;
};

// The row of a program. Programs without a device port (the controller and
// the lighting bridge) get the thermostat's row, which the others vary.
const PortProfile& PortProfileFor(hostlink::Program program);

// The row of the running program (hostlink::InstallProfile chose it).
const PortProfile& ActivePortProfile();

}  // namespace ports
