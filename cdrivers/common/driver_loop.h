// The turn of a C driver's loop: one wait on device and host, then what is
// ready is served, and the driver's idle job runs when it is due.
//
// The idle job (a ping, a partial frame dropped, a frame ended by quiet
// time) is about the device's silence, so it runs by the clock: one
// period (the driver's SelectTimeout) after the device's last byte or the
// job's last run, whichever is later. What the host sends moves it neither
// forward nor back.
#pragma once

#include <chrono>

#include "cdrivers/common/skeleton.h"

class DriverLoop {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DriverLoop(iCDriver& driver) : driver_(driver), quietSince_(Clock::now()) {}

  // One turn; the process ends from within it on every way of ending.
  void Turn();

 private:
  iCDriver& driver_;
  // The device's last byte or the idle job's last run.
  Clock::time_point quietSince_;
};
