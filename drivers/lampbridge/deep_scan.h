// The deep scan: the bridge's whole state in one request, bringing the light
// table up to date and reporting the ZigBee channel. It runs at start-up and
// then every five minutes.
#pragma once

#include "runtime/timer.h"

namespace HueBridge {

// Fetches the bridge state, adds the lights it does not know yet, hands
// every light its JSON and reports a changed ZigBee channel. Every failure
// is logged; the table keeps what it had.
void DeepScan();

}  // namespace HueBridge

class cDeepScanTimer : public rt::Timer {
 public:
  static constexpr int kPeriodMs = 5 * 60 * 1000;

  // Starts repeating at once; the first scan comes one period from now.
  cDeepScanTimer();

  void Event_Action();
};
