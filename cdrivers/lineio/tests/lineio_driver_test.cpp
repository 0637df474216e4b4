// The driver's routines in-process, with a socket pair in place of the host
// and of the device: the quiet-time step and what reaches the device.
#include "cdrivers/lineio/lineio_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

std::string Data(const std::string& frame) {
  return std::string("D") + static_cast<char>(frame.size() + 10) + std::string("a\0Ds\x80" "0D", 7) +
         static_cast<char>(frame.size()) + frame;
}

class LineioDriverTest : public ::testing::Test {
 protected:
  LineioDriverTest() : host_(kLineioProfile) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
    driver_.Initialise();
  }
  ~LineioDriverTest() override { InstallDevice(nullptr); }

  void FromDevice(const std::string& bytes) {
    driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::string AtDevice() {
    std::string bytes;
    testsupport::ReadAvailable(device_.get(), bytes);
    return bytes;
  }

  HostCapture host_;
  rt::UniqueFd device_;
  cLineioDriver driver_;
};

TEST_F(LineioDriverTest, PartialFrameIsDroppedAfterSevenQuietSeconds) {
  HostPacket framing = Ccm('p', std::string("0\0\x04\0", 4) + "\r");
  ASSERT_TRUE(driver_.HandleCCM(framing));
  host_.Take();
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 7);

  FromDevice("abcdef");
  EXPECT_EQ(host_.Take(), Data("abcd"));
  driver_.Idle();  // seven seconds without a byte from either side
  EXPECT_EQ(host_.Take(), "");
  FromDevice("wxyz");
  EXPECT_EQ(host_.Take(), Data("wxyz"));
}

TEST_F(LineioDriverTest, QuietModeSendsWhatWaitsAfterTheQuietTime) {
  HostPacket framing = Ccm('p', std::string("0\0\0\x02", 4) + "\r");
  ASSERT_TRUE(driver_.HandleCCM(framing));
  host_.Take();
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 2);
  FromDevice("abc\rdef");
  EXPECT_EQ(host_.Take(), "");
  driver_.Idle();
  EXPECT_EQ(host_.Take(), Data("abc\rdef"));
  driver_.Idle();
  EXPECT_EQ(host_.Take(), "");
}

TEST_F(LineioDriverTest, RawDataReachesTheDeviceUnchangedAndNoMore) {
  HostPacket raw = Ccm('X', std::string("\x04\x00\xFF\r\n", 5) + "\r");
  ASSERT_TRUE(driver_.HandleCCM(raw));
  EXPECT_EQ(AtDevice(), std::string("\x00\xFF\r\n", 4));
  // A count above what the packet holds sends only what it holds.
  HostPacket shortPacket = PacketOf(std::string("X\x0C" "a0Lx\x40" "0X\xF0" "ab", 12));
  ASSERT_TRUE(driver_.HandleCCM(shortPacket));
  EXPECT_EQ(AtDevice(), "ab");
}

TEST_F(LineioDriverTest, UnitCommandsAreEchoedWithZeroAndNeverReachTheDevice) {
  // OFF for A5, with a code byte the echo must replace by the result 0.
  testsupport::CHostFields off = WithParams(UnitFields('3', 'A', '5', 0, 0x10), 0x01, 0x02);
  off.transaction = '5';
  off.code = '9';
  HostPacket command = UnitPacket(off);
  DispatchHostPacket(driver_, command);
  testsupport::CHostFields echoed = off;
  echoed.code = 0;
  EXPECT_EQ(host_.Take(), testsupport::EncodeCHostPacket(echoed));
  EXPECT_EQ(AtDevice(), "");
}

}  // namespace
