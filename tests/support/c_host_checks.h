// Checks of what a C driver sent its fake host, shared by the C drivers'
// end-to-end fixtures. Each waits with a deadline and, on failure, says what
// the host did receive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/c_host_packets.h"

namespace testsupport {

// A packet of exactly these bytes reached the host.
inline ::testing::AssertionResult HostGotPacket(CPacketStream& packets, const std::string& raw,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  if (packets.WaitFor([&](const CPacket& p) { return p.raw == raw; }, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no packet " << ::testing::PrintToString(raw) << "; got:\n"
                                       << packets.Transcript();
}

// A log line of exactly `text` (its tag included) reached the host at `level`.
inline ::testing::AssertionResult HostGotLog(CPacketStream& packets, const std::string& text, int level,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto log = packets.WaitForLog(text, timeout);
  if (!log) return ::testing::AssertionFailure() << "no log \"" << text << "\"; got:\n" << packets.Transcript();
  if (log->level != level) {
    return ::testing::AssertionFailure() << "log \"" << text << "\" at level " << log->level << ", expected " << level;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
