// The one start-up, main loop and end of every framework driver. A driver's
// App::Event_Run fills a FrameworkDriver in its own folder (its host-link
// row, its port row, its start-up options and the hooks where it does its own
// work) and returns RunFrameworkDriver(args, driver). In order:
//
//   banner (one argument) -> readSettings -> [start delay] -> connect and
//   wait for the host -> onHostConnected -> connection-time debug line ->
//   prepare -> driver object and device port in the stated order ->
//   onPortReady -> [settle] -> beforeMainLoop -> main loop -> [port closed]
//   -> drain -> objects released
//
// Every step runs the event loop, so host packets are dispatched from the
// first wait on; unit commands before the driver object exists go where
// StartupOptions::earlyUnitCommands says. A row or option the driver must
// state and did not is a programming error that aborts at start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/startup_options.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "ports/abstract_port.h"
#include "ports/port_profile.h"

namespace framework {

// Where the device is, read from the command line.
struct DeviceAddress {
  bool overTcp = false;
  std::string portName;  // serial
  std::string address;   // TCP
  int port = 0;          // TCP
};

struct FrameworkDriver {
  // The driver's rows; the port row is required exactly when the options
  // say the driver has a device port.
  const hostlink::HostLinkProfile* hostRow = nullptr;
  const ports::PortProfile* portRow = nullptr;
  StartupOptions options;

  // The driver object's hand-off of unit commands (installed as the options'
  // earlyUnitCommands say). Empty: every unit command is refused.
  CommandSupportModule::UnitHandler unitHandler;

  // --- hooks, each optional ---
  // Reads the driver's own positions before the host link is opened.
  std::function<void()> readSettings;
  // Runs as soon as the host link is up (a connecting line of the driver's).
  std::function<void()> onHostConnected;
  // Runs before the driver object and the port; false ends the start-up
  // (the program drains and ends). Drivers without a port start here.
  std::function<bool()> prepare;
  // Makes the driver object (keeping it in the driver's Globals) and
  // answers it as the port's receiver (nullptr for a driver without a port).
  std::function<iAbstractPortReceiver*()> makeDriverObject;
  // Makes and opens the device port; the default is the serial or TCP
  // client port of ports/device_port.h.
  std::function<std::unique_ptr<iAbstractPort>(const DeviceAddress&)> makePort;
  // Runs once the receiver is set, also when the port failed to open.
  std::function<void()> onPortReady;
  // Runs right before the main loop; false ends the start-up.
  std::function<bool()> beforeMainLoop;
  // Runs at the top of a main-loop turn that finds DoQuit set.
  std::function<void()> onQuitBeforeSlice;
  // Runs after every slice while DoQuit is clear; false leaves the loop
  // without setting DoQuit (a watchdog).
  std::function<bool()> afterSlice;
  // The slice length of this turn when the device set-up chooses it at run
  // time (the tag reader's pace); options.sliceMs otherwise.
  std::function<int()> currentSliceMs;
  // Releases the driver's own objects (timers, the driver object). Runs
  // after the drain on every path past the banner, before the port and the
  // host socket are released; must not throw.
  std::function<void()> releaseObjects;
};

// How far the start-up got, for a driver that reports it when a run-time
// error ends it (the meter's step marker).
enum class StartupStep { Begun = 0, Connecting = 1, DeviceArguments = 3, DeviceSetUp = 4, Running = 5 };
StartupStep CurrentStep();

// Runs the driver; the program's exit status (0 on every path that does not
// throw). Errors the hooks throw reach the application's handler.
int RunFrameworkDriver(const std::vector<std::string>& args, const FrameworkDriver& driver);

// --- the steps, for drivers and tests that need one on its own ---

// Where the device is: position 1 names a serial port or, as "IP" in any
// letter case, a TCP device at the positions `options` gives. A position the
// line does not have throws std::out_of_range (or reads as empty text when
// the options say so).
DeviceAddress DeviceFromArguments(const std::vector<std::string>& args, const StartupOptions& options);

// Opens the host link from positions 2, 3 and 4 and waits for it up to the
// stated seconds. On time-out prints "<timeoutName>: Timeout waiting for
// answer from Quillard" and answers false. Host packets that arrive during
// the wait are dispatched at once.
bool ConnectToHost(const std::vector<std::string>& args, const StartupOptions& options);

// Runs the event loop for `ms` in 10 ms rounds so queued output reaches the
// host before the program ends.
void DrainToHost(int ms);

}  // namespace framework
