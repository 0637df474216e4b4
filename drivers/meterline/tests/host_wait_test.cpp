// The meter's driver waits a thousand seconds for the host, on the event
// loop's clock, then prints its time-out line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "drivers/common/framework_driver.h"
#include "drivers/meterline/rows.h"
#include "drivers/meterline/startup_options.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "tests/support/loopback.h"

namespace {

using namespace std::chrono_literals;

TEST(MeterHostWait, WaitsAThousandSecondsThenPrintsItsTimeOutLine) {
  hostlink::InstallProfile(meterline::HostRow());
  // Every look at the clock moves it on by five seconds.
  rt::TimePoint now = rt::Clock::now();
  const rt::TimePoint start = now;
  rt::EventLoop::Instance().SetClock([&now] { return now += 5s; });

  const std::string port = std::to_string(testsupport::UnusedLoopbackPort());
  testing::internal::CaptureStdout();
  const bool connected = framework::ConnectToHost({"meterline", "/dev/meter", "127.0.0.1", port, "id", "0.5"},
                                                  meterline::StartupOptions());
  const std::string printed = testing::internal::GetCapturedStdout();
  rt::EventLoop::Instance().SetClock({});
  QuillardSupport::QuillardSocket.reset();
  Globals::DoQuit = false;

  EXPECT_FALSE(connected);
  EXPECT_GE(now - start, 1000s);
  EXPECT_LT(now - start, 1020s);
  EXPECT_NE(printed.find("MultiMeter: Timeout waiting for answer from Quillard\r"), std::string::npos) << printed;
}

}  // namespace
