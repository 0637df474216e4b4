// The driver's link in-process: a socket pair stands in for the controller,
// a HostCapture for the host. What the controller "answers" is written to
// its end before the driver waits, so every wait finds its bytes at once;
// a short acknowledgement time-out stands in for the 30 seconds.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/meshline/tests/frame_bytes.h"
#include "cdrivers/meshline/zw_link.h"
#include "tests/support/fd_io.h"

namespace zwtest {

class ControllerEnd {
 public:
  ControllerEnd() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    driverEnd_.reset(ends[0]);
    controllerEnd_.reset(ends[1]);
    testsupport::SetNonBlocking(ends[1]);
  }

  int DriverDescriptor() const { return driverEnd_.get(); }
  // Bytes the controller sends to the driver.
  void Answer(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(testsupport::WriteAll(controllerEnd_.get(), Bytes(bytes), std::chrono::seconds(1)));
  }
  void Answer(const std::string& hex) { Answer(Hex(hex)); }
  // Everything the driver wrote since the last call, as hex.
  std::string Sent() {
    std::string bytes;
    testsupport::ReadAvailable(controllerEnd_.get(), bytes);
    return AsHex(bytes);
  }
  // The controller goes away.
  void Close() { controllerEnd_.reset(); }

 private:
  rt::UniqueFd driverEnd_;
  rt::UniqueFd controllerEnd_;
};

// The log texts written to the host, as (level, text) with the tag cut off.
inline std::vector<std::pair<int, std::string>> LogsWithoutTag(HostCapture& host, const std::string& tag) {
  auto logs = host.Logs();
  for (auto& [level, text] : logs) {
    if (text.rfind(tag, 0) == 0) text = text.substr(tag.size());
  }
  return logs;
}

inline bool HasLog(const std::vector<std::pair<int, std::string>>& logs, const std::string& text) {
  for (const auto& log : logs) {
    if (log.second == text) return true;
  }
  return false;
}

}  // namespace zwtest
