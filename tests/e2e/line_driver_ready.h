// Waits until a line driver's object is there to take the host's commands,
// for the end-to-end tables that run several line drivers.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/deadline.h"
#include "tests/support/driver_launch.h"
#include "tests/support/line_device.h"

namespace testsupport {

// The board's sketch reports a value until the driver passes it on.
inline bool BoardReady(LaunchedDriver& driver, LineDevice& device) {
  using namespace std::chrono_literals;
  const Deadline deadline(10s);
  while (!deadline.Passed()) {
    if (!device.Write("sync=on\r")) return false;
    if (driver.Stream().WaitForKey("ON", {{"addr", "sync"}}, 200ms)) return true;
  }
  return false;
}

// The driver pings the thermostat once its object is there.
inline bool ThermostatReady(LaunchedDriver&, LineDevice& device) {
  return device.WaitForReceived([](const std::string& got) { return got == "ping=\r"; });
}

inline bool ShadesReady(LaunchedDriver& driver, LineDevice&) {
  return driver.ExpectLog("Somfy Serial Remote Control interface version 1 (build 001) ready.", 2);
}

}  // namespace testsupport
