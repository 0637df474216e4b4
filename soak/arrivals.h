// What must still arrive at one end of a driver, in the order it was sent,
// each item named by its sequence number. An item may overtake at most
// `window - 1` items sent before it (1: strict order); one that overtakes
// more shows that the earlier ones are lost. Arrivals of numbers that are
// not awaited (a request the driver repeated, one sent while that end was
// away, junk) are passed over.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <utility>

namespace soak {

class Arrivals {
 public:
  Arrivals(std::string what, size_t window) : what_(std::move(what)), window_(window) {}

  void Expect(long number) { pending_.push_back(number); }
  // "" or how the order broke.
  std::string Arrived(long number);
  // Forgets a number no longer owed; true when it was pending.
  bool Withdraw(long number);

  size_t Pending() const { return pending_.size(); }
  // "" or what never arrived.
  std::string Missing() const;

 private:
  std::string what_;
  size_t window_;
  std::deque<long> pending_;
};

// Acknowledgements owed to the host, by command number, in no particular
// order: a driver whose handler runs the host link while it waits (for a
// request, or to send a log line) handles the commands that arrived
// meanwhile first, and their acknowledgements leave before its own. Each
// one must come, and only once.
class Acknowledgements {
 public:
  void Expect(long number) { pending_.insert(number); }
  // "" or what is wrong with it.
  std::string Arrived(long number);
  size_t Pending() const { return pending_.size(); }
  std::string Missing() const;

 private:
  std::set<long> pending_;
  std::set<long> arrived_;
};

}  // namespace soak
