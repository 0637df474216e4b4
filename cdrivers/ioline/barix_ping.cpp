/*
 * Recognises the device's version answer and counts quiet seconds and failed pings.
 */
#include "cdrivers/ioline/barix_ping.h"

namespace {

constexpr std::string_view kPingWordTail = "ersion";

}  // namespace

bool IsPingAnswer(std::string_view line) {
  return line.size() > kPingWordTail.size() && (line[0] == 'v' || line[0] == 'V') &&
         line.substr(1, kPingWordTail.size()) == kPingWordTail;
}

bool cPingCountdown::QuietSecond() {
  // Stops at 0, so a ping stays due until the count is reloaded.
  if (pingCount_ > 0) --pingCount_;
  return pingCount_ == 0;
}

bool cPingCountdown::PingAnswered(bool good) {
  if (good) {
    pingCount_ = kAfterGoodPing;
    failuresLeft_ = kFailuresAllowed;
    return false;
  }
  pingCount_ = kAfterFailedPing;
  // Only a good ping refills failuresLeft_; DeviceSpoke resets just the wait.
  return --failuresLeft_ <= 0;
}
