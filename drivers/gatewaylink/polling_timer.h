// The long poll's watchdog: a single-shot timer that restarts the poll when
// a request has hung.
#pragma once

#include "runtime/timer.h"

class cDevicePoller;

class cPollingTimer : public rt::Timer {
 public:
  cPollingTimer();

  // The poll socket that owns this timer; not owned here.
  cDevicePoller* parentDevice = nullptr;

  // The timer's shot: the parent's DoTimeout.
  void Event_Action();
};
