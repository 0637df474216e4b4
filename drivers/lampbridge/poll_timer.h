// The round-robin poll: every 750 ms the next light of the table is asked
// for its state.
#pragma once

#include "runtime/timer.h"

class cPollTimer : public rt::Timer {
 public:
  static constexpr int kPeriodMs = 750;

  // Position, in the table's key order, of the light polled last.
  int LastKeyIndex = 0;

  // Starts repeating at once.
  cPollTimer();

  // Advances to the next position (wrapping to 0) and polls that light.
  void Event_Action();
};
