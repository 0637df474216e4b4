// What a framework driver states about its start-up and main loop. Every
// driver fills one StartupOptions in its own folder; the shared start-up
// (framework_driver.h) reads nothing else. Where a field has a default it is
// the value that most drivers use; the fields without one must be stated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// Where "IP" finds the device's address and port, counted from the end of
// the command line (N is the number of arguments after the program).
enum class DeviceAddressAt {
  ThirdAndSecondLast,  // address at N - 2, port at N - 1; N is not read
  LastTwo,             // address at N - 1, port at N
};

// When the lines "<name> making IP connection to (...) port (...)" and
// "<name> making local serial connection to port named (...)" are logged
// (level 4, before the port is made).
enum class StartupLines { DebugOnly, Always, Never };

// What becomes of a unit command that the host sends before the driver
// object exists (host packets are dispatched while the driver starts).
enum class EarlyUnitCommands {
  Ignored,           // no call, no acknowledgement, no line
  Refused,           // the dispatcher's "error handling command" line
  HandledFromStart,  // the driver's handler needs no driver object
};

// Whether the driver object is made before the device port (the port's
// set-up reads it) or after it (and handed to it as receiver).
enum class DriverObjectOrder { AfterPort, BeforePort };

// What a command-line position the line does not have reads as.
enum class MissingArguments {
  RunTimeError,  // std::out_of_range, ending in the unhandled-error handler
  ReadAsEmpty,
};

// A random wait before connecting to the host, in milliseconds, both ends
// included (a driver the host starts with many others spreads the load).
struct StartDelay {
  int minMs = 0;
  int maxMs = 0;
  // Where the wait is drawn from: given minMs and maxMs, answers the wait in
  // milliseconds. Empty: uniformly at random. Tests put their own here so
  // that they need not wait.
  std::function<int(int minMs, int maxMs)> draw;
};

// A wait drawn uniformly at random from minMs to maxMs, both included.
int RandomStartDelayMs(int minMs, int maxMs);

struct StartupOptions {
  // --- banner and host link ---
  // Printed, each with a carriage return, when the program is started with
  // exactly one argument; nothing else happens then.
  std::vector<std::string> banner;
  // Heads the line "<name>: Timeout waiting for answer from Quillard".
  std::string timeoutName;
  // How long the host link is waited for.
  int hostWaitSeconds = 15;
  std::optional<StartDelay> startDelay;
  // In debug mode (the host can switch it on while the driver waits), logs
  // "Quillard connection successful after: N ticks." at level 4.
  bool logsConnectionTime = true;
  MissingArguments missingArguments = MissingArguments::RunTimeError;

  // --- device port ---
  bool hasDevicePort = false;
  // Heads the start-up lines about the device ("DIYTherm Opening device....").
  std::string deviceLineName;
  DeviceAddressAt deviceAddressAt = DeviceAddressAt::ThirdAndSecondLast;
  // "IP" with an empty address or port 0 opens a serial port named by the
  // first argument instead (the meter).
  bool ipWithoutAddressOpensSerialPort = false;
  // Logs "<deviceLineName> Opening device...." at level 1 before the port.
  bool logsOpeningDevice = true;
  StartupLines connectionLines = StartupLines::DebugOnly;
  DriverObjectOrder driverObject = DriverObjectOrder::AfterPort;
  EarlyUnitCommands earlyUnitCommands = EarlyUnitCommands::Ignored;
  // One event-loop run of this length after the port is ready, before the
  // main loop (the device settles); 0 for none.
  int settleMs = 0;

  // --- main loop and end ---
  // Length of one event-loop slice of the main loop; must be stated. A main
  // loop whose slices have nothing to do after them (no port to poll, no
  // afterSlice, no currentSliceMs) sleeps until an event instead, and ends
  // as soon as a handler sets DoQuit.
  int sliceMs = 0;
  // Polls the device port after every slice (otherwise its events run only
  // inside the event loop).
  bool pollsPort = true;
  // Closes the device port when the main loop ends.
  bool closesPortAfterLoop = true;
  // How long the event loop runs after the main loop, in 10 ms rounds, so
  // that queued output reaches the host.
  int drainMs = 1000;
};

}  // namespace framework
