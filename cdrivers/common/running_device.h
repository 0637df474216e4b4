// The device of the running driver: which backend the command line asks
// for, opening it (or ending the program with the driver's own lines) and
// reaching it from every routine afterwards.
#pragma once

#include <memory>

#include "cdrivers/common/device_backend.h"
#include "cdrivers/common/serial_port.h"
#include "cdrivers/common/tcp_client_device.h"

// The installed device; before one is installed, a stand-in that is closed
// (descriptor -1, writes fail, closing does nothing).
DeviceBackend& RunningDevice();
// Makes `device` the running one (it need not be open yet); the previous
// one is dropped without being closed.
void InstallDevice(std::unique_ptr<DeviceBackend> device);

// Argument 1 is "IP": the device is reached over TCP.
bool NamesNetworkDevice(const char* firstArgument);

// Where a driver's command line puts the device's address and TCP port
// when argument 1 is "IP" (positions after the program name).
struct TcpDeviceArguments {
  int address;
  int port;
};

// A TCP connection to the address and port at `tcp` when argument 1 is
// "IP" (a missing argument fails to connect), otherwise the serial port
// named by argument 1 with `serial`.
std::unique_ptr<DeviceBackend> SerialOrTcpDevice(int argc, char** argv, TcpDeviceArguments tcp,
                                                 const SerialSettings& serial, TcpDeviceClose close);

// Where the text of a failure goes: a log packet at level 4, or standard
// output followed by a newline.
enum class FailureOutput { kHostLog, kStandardOutput };

struct DeviceFailure {
  const char* text;
  FailureOutput output;
  int status;
};

// The driver's lines for each way opening its device can fail.
struct DeviceOpenFailures {
  DeviceFailure port;
  DeviceFailure socket;
  DeviceFailure resolve;
  DeviceFailure connect;
};

// Installs `device` and opens it; a failure writes the matching line and
// ends the program with its status.
void OpenDeviceOrEnd(std::unique_ptr<DeviceBackend> device, const DeviceOpenFailures& failures);
