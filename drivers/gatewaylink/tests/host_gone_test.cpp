// The program ends promptly when the host asks it to quit (or pings it) or
// the host link is gone, even while host commands wait for a controller
// that never answers and more wait in line behind them: the waits end as
// failed and nothing more is asked of the controller.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fake_home.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_endings.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace gatewaylink_test {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

TEST(HostGoneTest, TheDriverEndsAtOnceWhileCommandsWaitOnAHungController) {
  for (const HostEnding& c : HostEndings()) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    HostPacketStream stream{host};
    FakeController controller;
    ASSERT_TRUE(host.IsListening());
    ASSERT_TRUE(controller.IsListening());
    // Long polls that are up to date are held far longer than this test.
    controller.ServeHome(FakeHome::Standard(), 60s);
    // The controller takes switch requests and never answers them.
    controller.SetActionReplyFor("SwitchPower1", HttpTestReply::Hold());

    DriverProcess driver({ProgramPath("gatewaylink"), "IP", "127.0.0.1", std::to_string(host.Port()), "gone", "",
                          "127.0.0.1", std::to_string(controller.Port())});
    ASSERT_TRUE(host.Accept());
    ASSERT_EQ(host.ReadGreeting(), "Vera:gone");
    ASSERT_TRUE(stream.WaitForKey("NewVeraScene", {{"addr", "S1"}}, 10s));
    ASSERT_TRUE(controller.WaitForPolls(2));

    // Commands wait on the controller, each inside the wait of the one
    // before, up to the nesting cap; the rest wait in line behind them.
    constexpr int kCommands = 12;
    for (int i = 1; i <= kCommands; ++i) {
      const std::string unit = i % 2 ? "3" : "4";
      ASSERT_TRUE(host.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", unit}, {"PkID", std::to_string(i)}})));
      // Taken up by the controller, or left in line past the cap.
      controller.WaitForActions(static_cast<size_t>(i), 200ms);
    }
    const size_t actions = controller.ActionRequests().size();
    ASSERT_GE(actions, 2u);
    ASSERT_LT(actions, static_cast<size_t>(kCommands)) << "no command waits in line";
    const size_t polls = controller.PollRequests().size();

    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.end(host));
    // About a second of that is the drain that lets queued output out.
    ExpectEndedWithin(c, host, driver, ended, 2500ms);
    EXPECT_EQ(controller.ActionRequests().size(), actions);
    EXPECT_EQ(controller.PollRequests().size(), polls);
    // Lets the held long poll go, so the controller stops without waiting.
    controller.ChangeHome([](FakeHome& home) { home.Set(FakeHome::kHallLight, "status", "0"); });
  }
}

}  // namespace
}  // namespace gatewaylink_test
