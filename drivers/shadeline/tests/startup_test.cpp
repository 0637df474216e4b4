// The shade driver's start-up in this process, with the start delay drawn
// from the test instead of at random so that the test need not wait.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drivers/common/framework_driver.h"
#include "drivers/shadeline/app.h"
#include "hostlink/globals.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace {

using namespace std::chrono_literals;

TEST(ShadeStartUp, TheStartDelayIsDrawnFromItsRangeBeforeTheHostIsCalled) {
  testsupport::FakeHost host;
  ASSERT_TRUE(host.IsListening());
  framework::FrameworkDriver driver = shadeline::Driver();
  ASSERT_TRUE(driver.options.startDelay.has_value());
  std::vector<std::pair<int, int>> asked;
  bool connected_before_the_delay = true;
  driver.options.startDelay->draw = [&](int min_ms, int max_ms) {
    asked.emplace_back(min_ms, max_ms);
    connected_before_the_delay = host.Accept(0ms);
    return 0;
  };
  driver.options.drainMs = 0;
  const std::vector<std::string> args = {"shadeline", "/dev/no-such-shade-interface", "127.0.0.1",
                                         std::to_string(host.Port()), "unit"};
  Globals::DoQuit = false;
  EXPECT_EQ(framework::RunFrameworkDriver(args, driver), 0);
  Globals::DoQuit = false;

  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{100, 3000}}));
  EXPECT_FALSE(connected_before_the_delay);
  ASSERT_TRUE(host.Accept());
  EXPECT_EQ(host.ReadGreeting(), "SOMFY:unit");
  testsupport::HostPacketStream stream(host);
  const auto missing = stream.WaitForLog("unable to find a serial port");
  ASSERT_TRUE(missing) << testsupport::Transcript(stream.Packets());
  EXPECT_EQ(missing->text, "somfy: unable to find a serial port named: /dev/no-such-shade-interface");
  EXPECT_EQ(missing->level, 4);
  // The interface is not there, so the driver does not say it is ready.
  // The driver has ended, so everything it sent is in.
  for (const auto& packet : stream.Pump()) EXPECT_NE(packet.text, shadeline::kReadyLine);
}

}  // namespace
