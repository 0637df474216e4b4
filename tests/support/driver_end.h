// A driver's end as the tests time it. A driver has ended once it closes
// its host link; what its process does after that (a sanitizer's leak
// check among it, slow on a loaded machine) is not the driver's, so the
// exit is claimed with a bound of its own (kExitAfterTheEnd).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"

namespace testsupport {

// A C driver that gives up on its device (gone, failing, never found) says
// why, pauses this long and ends.
inline constexpr std::chrono::seconds kPauseBeforeAFatalEnd{2};

// Checks that the driver closed its link to `host` within `within` of
// `since`, and that its process then exited with `status`.
inline void ExpectHostLinkClosedWithin(FakeHost& host, DriverProcess& driver,
                                       std::chrono::steady_clock::time_point since, std::chrono::milliseconds within,
                                       int status = 0) {
  EXPECT_TRUE(host.WaitForPeerClosed(within + kExitAfterTheEnd)) << "the driver kept its host link";
  EXPECT_LT(std::chrono::steady_clock::now() - since, within) << "the host link's close came late";
  EXPECT_EQ(driver.WaitForExit(kExitAfterTheEnd), status);
}

// Where the host went away, only the driver's exit shows its end: it is
// given `within` and the exit's own bound together. The exit status, or
// nullopt when the driver did not end.
inline std::optional<int> WaitForExitAfterHostLoss(DriverProcess& driver, std::chrono::milliseconds within) {
  return driver.WaitForExit(within + kExitAfterTheEnd);
}

}  // namespace testsupport
