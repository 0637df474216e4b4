/*
 * Keeps account of numbers still owed and answers each check with an empty string, or with a
 * sentence naming the trouble. One account allows limited reordering; the other remembers settled
 * numbers.
 */
#include "soak/arrivals.h"

#include <algorithm>

namespace soak {

std::string Arrivals::Arrived(long number) {
  const auto found = std::find(pending_.begin(), pending_.end(), number);
  if (found == pending_.end()) return "";
  const auto ahead = static_cast<size_t>(found - pending_.begin());
  // With a window of 3, a number with two earlier ones pending is accepted; with three it is
  // reported and stays pending itself.
  if (ahead >= window_) {
    return what_ + " " + std::to_string(number) + " came before " + std::to_string(ahead) + " earlier ones (the first: " +
           std::to_string(pending_.front()) + "), which are lost";
  }
  pending_.erase(found);
  return "";
}

bool Arrivals::Withdraw(long number) {
  const auto found = std::find(pending_.begin(), pending_.end(), number);
  if (found == pending_.end()) return false;
  pending_.erase(found);
  return true;
}

std::string Arrivals::Missing() const {
  if (pending_.empty()) return "";
  return std::to_string(pending_.size()) + " " + what_ + " never arrived (the first: " + std::to_string(pending_.front()) +
         ")";
}

std::string Acknowledgements::Arrived(long number) {
  // Moving the number to `arrived_` is what later tells a repeated acknowledgement from one that
  // was not owed.
  if (pending_.erase(number) == 1) {
    arrived_.insert(number);
    return "";
  }
  if (arrived_.count(number)) return "command " + std::to_string(number) + " was acknowledged twice";
  return "command " + std::to_string(number) + " was acknowledged though nothing was owed";
}

std::string Acknowledgements::Missing() const {
  if (pending_.empty()) return "";
  return std::to_string(pending_.size()) + " commands were never acknowledged (the first: " +
         std::to_string(*pending_.begin()) + ")";
}

}  // namespace soak
