// The two rules about the device line's silence, run through the loop in
// process: they count from the device's last byte, whether the host is
// silent or keeps sending unit commands.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/idle_run.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/lineio/lineio_driver.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

// The data packet that hands `frame` to the host.
std::string FramePacket(const std::string& frame) {
  return std::string("D") + static_cast<char>(frame.size() + 10) + std::string("a\0Ds\x80" "0D", 7) +
         static_cast<char>(frame.size()) + frame;
}

struct HostCase {
  const char* name;
  // Sent every `interval` for as long as the test runs; empty: silent.
  std::string packet;
  std::chrono::milliseconds interval;
};

const HostCase kHosts[] = {
    {"silent host", "", 0ms},
    {"host sending a unit command every 100 ms",
     testsupport::EncodeCHostPacket(UnitFields('2', 'A', '1')), 100ms},
};

class LineioIdleTest : public ::testing::Test {
 protected:
  LineioIdleTest() : host_(kLineioProfile) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
    driver_.Initialise();
  }
  ~LineioIdleTest() override { InstallDevice(nullptr); }

  void DeviceSends(const std::string& bytes) { ASSERT_TRUE(testsupport::WriteAll(device_.get(), bytes, 1s)); }
  // Whether what reached the host so far holds `bytes`.
  bool HostGot(const std::string& bytes) {
    received_ += host_.Take();
    return received_.find(bytes) != std::string::npos;
  }

  HostCapture host_;
  rt::UniqueFd device_;
  cLineioDriver driver_;
  std::string received_;
};

// Quiet mode of one second: "abc" goes to the host one second after its
// last byte, not once the host stops sending.
TEST_F(LineioIdleTest, QuietTimeEndsTheFrameOneQuietTimeAfterTheDevicesLastByte) {
  HostPacket framing = Ccm('p', std::string("0\0\0\x01", 4) + "\r");
  ASSERT_TRUE(driver_.HandleCCM(framing));
  for (const HostCase& c : kHosts) {
    received_.clear();
    host_.Take();
    DriverLoop loop(driver_);
    PeriodicSender chatter(host_.HostSide(), c.packet, c.interval);
    DeviceSends("abc");
    const auto took = TurnUntil(loop, [&](auto) { return HostGot(FramePacket("abc")); }, 4s);
    ASSERT_TRUE(took.has_value()) << c.name;
    EXPECT_GE(*took, 900ms) << c.name;
    EXPECT_LT(*took, 1900ms) << c.name;
  }
}

// Terminator framing, a partial frame kept 300 ms at most: "abc", then
// "xyz" and the terminator 800 ms later. The partial "abc" was dropped by
// then, however busy the host kept the loop.
TEST_F(LineioIdleTest, APartialFrameIsDroppedAfterTheDevicesSilenceWhateverTheHostSends) {
  driver_.SetPartialFrameTimeout(300ms);
  for (const HostCase& c : kHosts) {
    received_.clear();
    host_.Take();
    DriverLoop loop(driver_);
    PeriodicSender chatter(host_.HostSide(), c.packet, c.interval);
    DeviceSends("abc");
    bool rest = false;
    const auto took = TurnUntil(
        loop,
        [&](std::chrono::milliseconds elapsed) {
          if (!rest && elapsed >= 800ms) {
            DeviceSends("xyz\r");
            rest = true;
          }
          return HostGot(FramePacket("xyz\r")) || HostGot(FramePacket("abcxyz\r"));
        },
        4s);
    ASSERT_TRUE(took.has_value()) << c.name;
    EXPECT_TRUE(HostGot(FramePacket("xyz\r"))) << c.name;
    EXPECT_FALSE(HostGot(FramePacket("abcxyz\r"))) << c.name;
    if (!c.packet.empty()) {
      EXPECT_GT(chatter.Sent(), 5) << c.name;
    }
  }
}

}  // namespace
