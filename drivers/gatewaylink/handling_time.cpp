/*
 * Times a command's handling and words the result for a debug line.
 */
#include "drivers/gatewaylink/handling_time.h"

#include <cmath>
#include <ctime>

namespace vera {

std::string FormatSecondsPattern(double seconds) {
  const bool negative = seconds < 0;
  // Rounding to whole hundredths before splitting lets a carry reach the seconds: 1.999 becomes
  // 200, so whole is 2, fraction 0 and the text "2.".
  const long long hundredths = std::llround(std::fabs(seconds) * 100.0);
  const long long whole = hundredths / 100;
  int fraction = static_cast<int>(hundredths % 100);
  // A value that rounds to zero loses its sign: -0.001 gives ".", not "-.".
  std::string text = negative && hundredths != 0 ? "-" : "";
  if (whole != 0) text += std::to_string(whole);
  text += '.';
  if (fraction != 0) {
    // 50 shrinks to 5 for ".5", while 5 needs the zero in front for ".05".
    if (fraction % 10 == 0) fraction /= 10;
    else if (fraction < 10) text += '0';
    text += std::to_string(fraction);
  }
  return text;
}

std::string LongTimeOfDay(std::chrono::system_clock::time_point when) {
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[16];
  const size_t length = std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return std::string(buffer, length);
}

HandlingClock::HandlingClock()
    : started_(std::chrono::steady_clock::now()), started_at_(std::chrono::system_clock::now()) {}

std::string HandlingClock::TookLine(const std::string& what) const {
  // The steady clock gives the duration, so setting the system time meanwhile cannot distort it.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
  return what + LongTimeOfDay(started_at_) + " and took " + FormatSecondsPattern(took.count()) + " seconds.";
}

}  // namespace vera
