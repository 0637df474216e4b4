/*
 * Checks what the drivers' log calls put on the host stream, read back as pairs of level and text.
 * Each test builds a HostCapture on a profile before it logs, since the capture gives both the
 * limits in force and the stream to read from. The limits are set small, so that a short text or
 * dump already crosses them.
 */
#include "cdrivers/common/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"

namespace {

const DriverProfile kProfile = LineDriverProfile({
    .tag = "T: ",
    .banner = "",
    .longestHostPacket = 62,
    .deviceReadSize = 1,
    .logTextLimit = 20,
    .hexDumpLimit = 4,
});

using Logs = std::vector<std::pair<int, std::string>>;

TEST(LoggingTest, LogMessageSendsTagAndTextAtItsLevel) {
  HostCapture host(kProfile);
  LogMessage("Ready !", kLogInfo);
  // A text of exactly logTextLimit, 20 characters, still goes out; one of 21 is dropped whole, not
  // cut short.
  LogMessage(std::string(20, 'y'), kLogError);
  LogMessage(std::string(21, 'n'), kLogError);
  EXPECT_EQ(host.Logs(), (Logs{{2, "T: Ready !"}, {4, "T: " + std::string(20, 'y')}}));
}

TEST(LoggingTest, DebugOutputOnlyInDebugMode) {
  HostCapture host(kProfile);
  const std::uint8_t bytes[] = {0x41, 0x0D};
  LogDebug("hidden");
  HexDump(bytes, sizeof bytes);
  EXPECT_EQ(host.Take(), "");

  PCT.debugMode = 1;
  LogDebug("shown");
  HexDump(bytes, sizeof bytes);
  const Logs logs = host.Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], (std::pair<int, std::string>{4, "T: shown"}));
  EXPECT_EQ(logs[1].first, 4);
  EXPECT_EQ(logs[1].second.rfind("T: 41 0D @", 0), 0u) << logs[1].second;
}

TEST(LoggingTest, HexDumpAboveTheLimitIsRefused) {
  HostCapture host(kProfile);
  PCT.debugMode = 1;
  const std::uint8_t bytes[5] = {};
  HexDump(bytes, 5);
  EXPECT_EQ(host.Logs(), (Logs{{4, "T: HexDump length error"}}));
}

TEST(LoggingTest, SendCtlErrorWritesTheErrorPacket) {
  HostCapture host(kProfile);
  SendCtlError(0x39);
  // The literal is split because a hex escape would swallow the "a" and the "9E" after it; 0x10 is
  // the packet's length, 16.
  EXPECT_EQ(host.Take(), std::string("E\x10" "a01-\x80" "9E------s", 16));
}

TEST(LoggingTest, ADriverCanKeepItsTagForDebugLinesOnly) {
  DriverProfile profile = kProfile;
  profile.logTag = LogTag::kDebugLogsOnly;
  HostCapture host(profile);
  PCT.debugMode = 1;
  LogMessage("Ready !", kLogInfo);
  LogDebug("Protocol Break");
  EXPECT_EQ(host.Logs(), (Logs{{2, "Ready !"}, {4, "T: Protocol Break"}}));
}

}  // namespace
