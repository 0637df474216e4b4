// The ways a C driver ends. Every end goes through exit(), as the host
// expects an exit status and nothing else from a driver.
#pragma once

#include <string_view>

#include "cdrivers/common/driver_profile.h"

class iCDriver;

// The driver whose device CloseSerialPort() closes; set by RunCDriver.
void SetRunningDriver(iCDriver* driver);

// Closes the running driver's device (serial port, TCP socket or USB
// interface). Harmless when it is closed already or there is none.
void CloseSerialPort();

// Flushes standard output and ends the process with `status`.
[[noreturn]] void EndDriver(int status);
// Logs the end's text at level 4, closes the device when the end says so and
// ends with its status.
[[noreturn]] void EndDriver(const DriverEnd& end);
// CloseSerialPort, then the end with the code taken as a 16-bit value.
[[noreturn]] void BailOut(int code);
// Logs the text at level 4, waits two seconds for it to reach the host,
// closes the device and ends with -1.
[[noreturn]] void pnxRIP(std::string_view text);
