// The timer that sends the thermostat the time of day every 10 seconds; its
// first action comes 10 seconds after it is made.
#pragma once

#include "runtime/timer.h"

class cSendTimeTimer : public rt::Timer {
 public:
  static constexpr int kPeriodMs = 10000;

  cSendTimeTimer();

 private:
  void Event_Action();
};
