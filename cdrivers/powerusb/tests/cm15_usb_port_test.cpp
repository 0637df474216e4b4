// The acknowledgement wait on the report pipe.
#include "cdrivers/powerusb/cm15_usb_port.h"

#include <gtest/gtest.h>

#include <array>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/powerusb/cm15_profile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Cm15UsbPortTest : public testing::Test {
 protected:
  Cm15UsbPortTest()
      : host_(kCM15Profile),
        device_(kCM15Usb),
        usb_(kCM15Ack, [this](const UsbMessage& m) { events_.push_back(m.kind); }) {
    EXPECT_TRUE(device_.CreatePipe());
    usb_.Attach(&device_);
  }

  HostCapture host_;
  UsbPipeDevice device_;
  std::vector<UsbMessageKind> events_;
  cUsbReportPort usb_;
  cCM15UsbPort port_{usb_};
};

TEST_F(Cm15UsbPortTest, AcknowledgementAndBusy) {
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  // Another report first: busy, and the report is kept for the receive side.
  device_.Pipe().PostReport(Bytes{0x5A, 0x02, 0x00, 0x66});
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckBusy);
  ASSERT_TRUE(usb_.HasHeldReports());
  EXPECT_EQ(usb_.TakeHeldReport(), (Bytes{0x5A, 0x02, 0x00, 0x66}));
  EXPECT_FALSE(usb_.HasHeldReports());
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
}

TEST_F(Cm15UsbPortTest, NothingComes) {
  EXPECT_EQ(port_.WaitForAck(1), kAckTimeout);
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM15: Timeout waiting for ack for command."});
}

TEST_F(Cm15UsbPortTest, DepartureDuringTheWaitIsHandedOnAndTheWaitGoesOn) {
  device_.Pipe().PostUnplugged();
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  EXPECT_EQ(events_, std::vector<UsbMessageKind>{UsbMessageKind::kUnplugged});
}

// A pause does not hold back a departure: it is handed on when it comes,
// and the reports queued before it stay for the loop.
TEST_F(Cm15UsbPortTest, DepartureDuringAPauseIsHandedOnAndReportsStay) {
  device_.Pipe().PostReport(Bytes{0x5A, 0x02, 0x00, 0x66});
  device_.Pipe().PostUnplugged();
  port_.Pause(1);
  EXPECT_EQ(events_, std::vector<UsbMessageKind>{UsbMessageKind::kUnplugged});
  std::array<std::uint8_t, 8> report{};
  EXPECT_EQ(device_.ReadWithin(report, 0).kind, UsbMessageKind::kReport);
  EXPECT_EQ(report[3], 0x66);
}

TEST_F(Cm15UsbPortTest, EndOfThePipeIsAFailureNotAnAcknowledgement) {
  device_.Pipe().CloseWriteEnd();
  EXPECT_EQ(port_.WaitForAck(1), kAckWaitFailed);
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM15: Unspecified error waiting for ack"});
}

TEST_F(Cm15UsbPortTest, NoDeviceAttached) {
  cUsbReportPort bareUsb(kCM15Ack, nullptr, [](int) {});
  cCM15UsbPort bare(bareUsb);
  EXPECT_EQ(bare.WriteCM15(Bytes{0x8B}), kUsbWriteFailed);
  EXPECT_EQ(bare.WaitForAck(1), kAckWaitFailed);
  // A device that is not open takes no writes either.
  EXPECT_EQ(port_.WriteCM15(Bytes{0x8B}), kUsbWriteFailed);
}

}  // namespace
