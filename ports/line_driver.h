// The start-up, main loop and drain that the drivers of line devices share
// (a device on a serial port or a TCP connection, one driver object that
// receives its data). A driver's main routine calls these steps in order and
// does its own work between them:
//
//   PrintBanner / ConnectToHost -> OpenDevicePort -> (driver object, its
//   start-up lines) -> RunMainLoop -> QuillardSupport::DrainToHost
//
// Every step dispatches host packets while it runs the event loop, so a
// driver's dispatcher must cope with the port or driver object not being
// there yet. The ports take their settings from the program's host-link
// profile, which the driver installs before the first step. `driverName` is
// the name the start-up lines carry ("DIYTherm").
#pragma once

#include <string>
#include <vector>

namespace linedriver {

// Where the device is. Position 1 of the command line names a serial port
// or, as "IP" in any letter case, a TCP device whose address and port are
// counted from the end of the line (positions N - 2 and N - 1; position N is
// not read), whatever stands between.
struct DeviceAddress {
  bool overTcp = false;
  std::string portName;  // serial
  std::string address;   // TCP
  int port = 0;          // TCP
};
// `args[0]` is the program; a position the line does not have throws
// std::out_of_range.
DeviceAddress DeviceFromArguments(const std::vector<std::string>& args);

// Prints each banner line with a carriage return at its end.
void PrintBanner(const std::vector<std::string>& lines);

// Connects to the host named by positions 2 (address), 3 (port) and 4
// (connection id) and waits up to 15 seconds. On time-out prints
// "<driverName>: Timeout waiting for answer from Quillard" and answers false.
bool ConnectToHost(const std::string& driverName, const std::vector<std::string>& args);

// Logs the opening line and opens the device the command line names into
// Globals::gAbstractedPort. A port that cannot be opened has logged why and
// set Globals::DoQuit; the port object exists in every case.
void OpenDevicePort(const std::string& driverName, const std::vector<std::string>& args);

// Until Globals::DoQuit: runs the event loop in 200 ms slices and polls the
// device port. Then closes the port.
void RunMainLoop();

}  // namespace linedriver
