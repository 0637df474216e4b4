/*
 * Times the pause after a reset by checking a stored deadline against the supplied clock.
 */
#include "cdrivers/rftransceiver/transceiver_startup.h"

#include <algorithm>

bool cTransceiverStartup::Due() {
  if (!pauseEnd_ || now_() < *pauseEnd_) return false;
  pauseEnd_.reset();
  return true;
}

std::chrono::milliseconds cTransceiverStartup::Left() const {
  if (!pauseEnd_) return std::chrono::milliseconds(0);
  // Rounding up keeps a wait from ending early: 0.2 ms gives 1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pauseEnd_ - now_());
  return std::max(left, std::chrono::milliseconds(0));
}
