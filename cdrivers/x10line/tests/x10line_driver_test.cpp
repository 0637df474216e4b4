// The driver's routines in-process, with socket pairs in place of the host
// and the interface: a minute without traffic (Idle) pings the interface
// and drops a message the interface left unfinished.
#include "cdrivers/x10line/x10line_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>

#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

class X10lineDriverTest : public ::testing::Test {
 protected:
  X10lineDriverTest() : host_(kVosketProfile) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    interface_.reset(ends[1]);
    driver_.Initialise();
    driver_.Timing().ack = 50ms;
  }
  ~X10lineDriverTest() override { RunningDevice().Close(); }

  void FromInterface(const std::string& bytes) {
    driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::string AtInterface() {
    std::string bytes;
    testsupport::ReadAvailable(interface_.get(), bytes);
    return bytes;
  }

  HostCapture host_;
  rt::UniqueFd interface_;
  cVosketDriver driver_;
};

TEST_F(X10lineDriverTest, QuietMinutePingsAndDropsTheUnfinishedMessage) {
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 60);
  FromInterface("xFL\rxF");
  ASSERT_EQ(write(interface_.get(), "\x06\r", 2), 2);
  driver_.Idle();
  EXPECT_EQ(AtInterface(), "\x02");
  EXPECT_TRUE(host_.Logs().empty());
  // "xFE" cut by the quiet minute is no function any more.
  FromInterface("E\r");
  EXPECT_EQ(host_.Take(), "");
  FromInterface("xFE\r");
  testsupport::CHostFields onA1;
  onA1.transaction = 0;
  onA1.flags = 0x80;
  onA1.command = '2';
  onA1.house = '0';
  onA1.unit = '0';
  onA1.level = 1;
  onA1.param1 = 'P';
  onA1.param2 = 'p';
  EXPECT_EQ(host_.Take(), testsupport::EncodeCReport(onA1, "S\r"));
}

TEST_F(X10lineDriverTest, UnansweredPingIsLoggedAndTheDriverGoesOn) {
  driver_.Idle();
  EXPECT_EQ(AtInterface(), "\x02");
  const auto logs = host_.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], std::make_pair(4, std::string("Vosket: Too long waiting for controller response")));
}

}  // namespace
