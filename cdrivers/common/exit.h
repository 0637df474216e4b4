// The ways a C driver ends. Every end goes through exit(), as the host
// expects an exit status and nothing else from a driver.
#pragma once

#include <string_view>

#include "cdrivers/common/driver_profile.h"

// Closes the running device (running_device.h): serial port, TCP
// connection or USB interface. Harmless when it is closed already or there
// is none.
void CloseRunningDevice();

// Drops what a stalled device holds back (DeviceBackend::DropHeldOutput),
// flushes standard output and ends the process with `status`.
[[noreturn]] void EndDriver(int status);
// Ends the way `end` describes (driver_profile.h); a "%d" in its text
// takes `number`.
[[noreturn]] void EndDriver(const DriverEnd& end, long number = 0);
// CloseRunningDevice, then the end with the code taken as a 16-bit value.
[[noreturn]] void BailOut(int code);
// Logs the text at level 4, waits two seconds for it to reach the host,
// closes the device and ends with -1.
[[noreturn]] void pnxRIP(std::string_view text);
