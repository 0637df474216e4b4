// The ways a host ends a framework driver: asking it to quit, pinging it
// (which ends it too), or going away. For tests that check a driver ends
// promptly whatever it is waiting for.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace testsupport {

struct HostEnding {
  const char* name;
  std::function<bool(FakeHost&)> end;  // false when it could not be done
  // Whether the host stays to see the driver close its link.
  bool hostStays = true;
};

inline const std::vector<HostEnding>& HostEndings() {
  static const std::vector<HostEnding> endings = {
      {"quit", [](FakeHost& host) { return host.Send(EncodeCcm('Q')); }},
      {"ping", [](FakeHost& host) { return host.Send(EncodeCcm('P')); }},
      {"host link lost",
       [](FakeHost& host) {
         host.CloseClient();
         return true;
       },
       false},
  };
  return endings;
}

// The host's quit.
inline const HostEnding& QuitEnding() { return HostEndings().front(); }

// Checks that the driver, ended by `ending` at `since`, ended within
// `within` (tests/support/driver_end.h): its host link's close where the
// host stays to see it, its exit where the host went away.
inline void ExpectEndedWithin(const HostEnding& ending, FakeHost& host, DriverProcess& driver,
                              std::chrono::steady_clock::time_point since, std::chrono::milliseconds within) {
  if (ending.hostStays) {
    ExpectHostLinkClosedWithin(host, driver, since, within);
  } else {
    EXPECT_TRUE(WaitForExitAfterHostLoss(driver, within).has_value()) << "the driver did not end";
  }
}

}  // namespace testsupport
