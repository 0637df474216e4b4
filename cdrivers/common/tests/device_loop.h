// The device side of the skeleton's loop, for tests that run a driver in
// process: what the device sends is read and served as the loop does it.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <functional>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/skeleton.h"
#include "tests/support/deadline.h"

// Serves what the device sends until `done` holds; false when it does not
// within `timeout`.
inline bool ServeDeviceUntil(iCDriver& driver, const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const testsupport::Deadline deadline(timeout);
  std::array<std::uint8_t, 256> buffer{};
  while (!done()) {
    if (deadline.Passed()) return false;
    pollfd waiter{driver.DeviceDescriptor(), POLLIN, 0};
    if (poll(&waiter, 1, deadline.PollTimeout(std::chrono::milliseconds(50))) <= 0) continue;
    const ssize_t got = driver.ReadDevice(waiter.fd, buffer.data(), ActiveProfile().deviceReadSize);
    if (got <= 0) continue;
    driver.DeviceInput(buffer.data(), static_cast<std::size_t>(got));
    if (const auto restart = ActiveProfile().pingCountAfterDeviceInput) PCT.pingCount = *restart;
  }
  return true;
}
