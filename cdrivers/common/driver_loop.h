// The turn of a C driver's loop: one wait on device and host, then what is
// ready is served, and the driver's idle job runs when it is due.
//
// The idle job (a ping, a partial frame dropped, a frame ended by quiet
// time) is about the device's silence, so it runs by the clock: one
// period (the driver's SelectTimeout) after the device's last byte or the
// job's last run, whichever is later. The device's bytes count wherever
// they are read, by the loop or within a device wait (host_watch.h). What
// the host sends moves the job neither forward nor back.
#pragma once

#include <chrono>

#include "cdrivers/common/skeleton.h"

// The device has bytes for the driver now.
void NoteDeviceSpoke();
// When it last had; the clock's epoch before it ever did.
std::chrono::steady_clock::time_point DeviceLastSpoke();

class DriverLoop {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DriverLoop(iCDriver& driver) : driver_(driver), lastIdle_(Clock::now()) {}

  // One turn; the process ends from within it on every way of ending.
  void Turn();

 private:
  // When the idle job is next due.
  Clock::time_point IdleDue();

  iCDriver& driver_;
  // The idle job's last run (the loop's start before the first).
  Clock::time_point lastIdle_;
};
