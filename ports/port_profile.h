// Where the driver programs differ in their device port: line settings,
// how long a TCP connection is waited for, what is done with the first
// chunk, and the texts and levels of the lines logged. One implementation
// of each port reads the running program's row, which the program states in
// its own folder and installs at start-up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "runtime/serial_port.h"

namespace ports {

// What PortFlush reports in debug mode.
enum class FlushReport {
  ByteCount,  // "port flush reads N bytes." (serial: "port flush empty" for none)
  Bytes,      // "port flush reads (" + the bytes, carriage returns as "/13", + ")"
  Nothing,
};

// How the port writes to the device, the same on every transport
// (ports/device_writer.h).
struct WriteRule {
  // When the device takes nothing for this long while lines wait, the
  // lines not yet started are refused, each with a level-4 line, and so is
  // every new one until it takes something again.
  int stallMs = 5000;
  // Bytes of queued lines that may wait for the device at most; a line
  // that would pass the bound is refused the same way. With what the
  // system holds (below) this keeps a stalled device's cost to a few
  // megabytes whatever the host sends.
  size_t queueLimitBytes = 1024 * 1024;
  // The send buffer of a TCP link: bytes the system may hold that the
  // device has not taken; 0 leaves the system's own, which grows to a few
  // megabytes on a fast link. Serial lines keep their driver's buffer.
  int systemBufferBytes = 0;
  // Most bytes handed to the system in one call; 0 for no bound. A
  // pseudo-terminal gives room back in pieces as large as the writes that
  // filled it, so small writes let a device that reads a little at a time
  // be seen taking bytes.
  size_t mostBytesPerWrite = 0;
  // While lines wait, a write is also tried this often, whether or not the
  // system signalled room; 0 for never.
  int retryMs = 0;
};

// A serial line's rule: small writes, tried every 50 ms while lines wait,
// so that a device that reads slowly through a pseudo-terminal is seen
// reading rather than stalled.
inline constexpr WriteRule kSerialWriteRule{.mostBytesPerWrite = 256, .retryMs = 50};

struct SerialProfile {
  // Heads both failure lines: prefix + "unable to find a serial port named: " + name.
  std::string failurePrefix{};
  // Index into the rate list of rt::BaudForRateIndex.
  int rateIndex = 8;  // 9600 baud
  int dataBits = 8;
  rt::Parity parity = rt::Parity::None;
  int stopBits = 1;
  bool assertsDtr = true;
  // Printed to standard output (not to the host) once the port is open.
  std::optional<std::string> openedLine{};
  FlushReport flushReport = FlushReport::ByteCount;
  WriteRule write = kSerialWriteRule;
};

struct NetworkProfile {
  // Heads the debug lines: name + " opening IP connection, polling and waiting...".
  std::string name{};
  // How long PortOpen waits for the connection, in ticks of 1/60 s.
  int openWaitTicks = 600;
  bool logsOpenDebugLines = true;
  // Logs "theAddress=(...)" and "theport = (...)" before connecting,
  // whatever the debug flag.
  bool logsAddressLines = false;
  // The debug line of the connection event. Without one the port does not
  // react to the connection at all (InitialFlush stays false).
  std::optional<std::string> connectionEventLine{};
  // The first chunk after connecting is dropped when it is longer than
  // 5 bytes: what such devices send first is left over from before.
  bool dropsLongFirstChunk = false;
  // Level of the "port is open" line; none: a successful open is not logged.
  std::optional<int> openLineLevel = 2;
  // Level of "IP Open  to " + address + ":" + port + " failed.".
  int failureLevel = 4;
  FlushReport flushReport = FlushReport::ByteCount;
  WriteRule write{};
};

// A device that connects to the driver: the driver listens on a TCP port
// and serves the latest connection.
struct ListenerProfile {
  // Logged at level 2 once listening, followed by the port in decimal.
  std::string waitingLine{};
  // Logged at level 2, whatever the debug flag, when the device connects.
  std::string connectedLine{};
  // Logged at level 2 when a further connection comes while the device is
  // connected and replaces it: followed by the new peer's address and
  // " (the connection from " + the old peer's address + " is closed)".
  std::string replacedLine{};
  FlushReport flushReport = FlushReport::ByteCount;
  // Heads the write rule's lines: name + ": TCP write given up: ...".
  std::string name = "device";
  WriteRule write{};
};

struct PortProfile {
  // The program's own name (its folder's); names the row in error messages.
  std::string program{};
  SerialProfile serial{};
  NetworkProfile network{};
  // Only for programs whose device connects to them; a listening port made
  // with empty lines is a programming error.
  ListenerProfile listener{};
};

// Makes `profile` the running program's port row. A row without a program
// name, a serial failure prefix or a network name is a programming error: the
// process aborts with a line naming the field.
void InstallPortProfile(const PortProfile& profile);

// The running program's port row. Opening a port before the program
// installed its row is a programming error: the process aborts rather than
// open the device with another program's line settings.
const PortProfile& ActivePortProfile();

}  // namespace ports
