// The start-up flush of a Z-Wave controller, over a socket pair.
#include "cdrivers/common/controller_flush.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "tests/support/fd_io.h"
#include "tests/support/unique_fd.h"

namespace {

using namespace std::chrono_literals;

const DriverProfile kFlushProfile = LineDriverProfile({
    .tag = "Z: ",
    .banner = "",
    .longestHostPacket = 62,
    .deviceReadSize = 1,
    .logTextLimit = 80,
    .hexDumpLimit = 60,
});

TEST(ControllerFlushTest, DropsWhatWaitsInOneReadAndSaysWhatItFound) {
  struct Case {
    const char* name;
    std::string waiting;  // bytes the controller queued
    bool closed;          // the controller end goes away first
    std::string left;     // still to be read after the flush
    const char* log;      // "" for none
  };
  // The flush is called with a limit of 8 bytes: the three queued bytes all go, while of the ten
  // in "0123456789" the first eight go and "89" stays.
  const Case cases[] = {
      {"queued bytes", "\x15\x01\x03", false, "", ""},
      {"more than one read takes", "0123456789", false, "89", ""},
      {"nothing queued", "", false, "", "Z: Timed out waiting for controller flush"},
      {"controller gone", "", true, "", "Z: Connection was closed by port !"},
  };
  for (const Case& c : cases) {
    // A new capture and socket pair for each case keep one case's log lines and bytes out of the
    // next.
    HostCapture host(kFlushProfile);
    PCT.debugMode = 1;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    rt::UniqueFd driverEnd(ends[0]);
    rt::UniqueFd controllerEnd(ends[1]);
    if (!c.waiting.empty()) {
      ASSERT_TRUE(testsupport::WriteAll(controllerEnd.get(), c.waiting, 1s));
    }
    // Closed before the flush, so that it meets the end of the stream rather than its 50 ms
    // time-out.
    if (c.closed) controllerEnd.reset();
    ZWInit(driverEnd.get(), 50ms, 8);
    // Set only after the flush, so that ZWInit gets a blocking descriptor; without it, reading an
    // empty socket would wait.
    testsupport::SetNonBlocking(driverEnd.get());
    std::string left;
    testsupport::ReadAvailable(driverEnd.get(), left);
    EXPECT_EQ(left, c.left) << c.name;
    std::vector<std::string> texts;
    for (const auto& [level, text] : host.Logs()) texts.push_back(text);
    // Builds a list of no text or one, so a case with an empty log also fails on an unexpected
    // line.
    EXPECT_EQ(texts, std::vector<std::string>(*c.log == '\0' ? 0 : 1, c.log)) << c.name;
    // A closed controller end has no descriptor left to read from.
    if (!c.closed) {
      std::string written;
      testsupport::SetNonBlocking(controllerEnd.get());
      testsupport::ReadAvailable(controllerEnd.get(), written);
      EXPECT_EQ(written, "") << c.name << ": nothing is sent to the controller";
    }
  }
}

}  // namespace
