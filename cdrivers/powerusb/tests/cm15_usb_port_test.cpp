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

// A report before the acknowledgement (a radio frame the interface heard
// meanwhile) is held for the receive side, and the wait goes on to the
// acknowledgement that follows it.
TEST_F(Cm15UsbPortTest, ReportsBeforeTheAcknowledgementAreHeldAndTheWaitGoesOn) {
  port_.BeginExchange();
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  port_.BeginExchange();
  device_.Pipe().PostReport(Bytes{0x5D, 0x20, 0x70, 0x8F, 0x08, 0xF7});
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  ASSERT_TRUE(usb_.HasHeldReports());
  EXPECT_EQ(usb_.TakeHeldReport(), (Bytes{0x5D, 0x20, 0x70, 0x8F, 0x08, 0xF7}));
  EXPECT_FALSE(usb_.HasHeldReports());
  EXPECT_FALSE(device_.Pipe().HasMessages());
}

// Each acknowledgement answers one awaited write, in order: one that comes
// after its wait ended acknowledges that write's exchange (the first
// address attempt), and the second attempt's answer is not taken for the
// next exchange (the function), which times out until its own comes.
TEST_F(Cm15UsbPortTest, LateAcknowledgementsPairWithTheWritesTheyAnswer) {
  port_.BeginExchange();
  EXPECT_EQ(port_.WaitForAck(1), kAckTimeout);
  EXPECT_FALSE(port_.Acknowledged());
  device_.Pipe().PostReport(Bytes{0x55});  // the first attempt's, late
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  port_.BeginExchange();
  device_.Pipe().PostReport(Bytes{0x55});  // the second attempt's
  EXPECT_EQ(port_.WaitForAck(1), kAckTimeout);
  device_.Pipe().PostReport(Bytes{0x55});  // the function's own, late
  EXPECT_TRUE(port_.Acknowledged());
  EXPECT_FALSE(usb_.HasHeldReports());
}

// An exchange given up owes nothing any more: the next acknowledgement is
// the next exchange's. One that nothing is owed goes to the receive side.
TEST_F(Cm15UsbPortTest, GivenUpExchangesAndLoneAcknowledgements) {
  port_.BeginExchange();
  EXPECT_EQ(port_.WaitForAck(1), kAckTimeout);
  port_.BeginExchange();
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_EQ(port_.WaitForAck(1), kAckReceived);
  port_.BeginExchange();
  device_.Pipe().PostReport(Bytes{0x55});
  EXPECT_FALSE(port_.Acknowledged());
  ASSERT_TRUE(usb_.HasHeldReports());
  EXPECT_EQ(usb_.TakeHeldReport(), (Bytes{0x55}));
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
// the reports before it held for the receive side (the driver serves them
// before it acts), and those after it left for the loop.
TEST_F(Cm15UsbPortTest, DepartureDuringAPauseIsHandedOnAfterTheReportsBeforeIt) {
  device_.Pipe().PostReport(Bytes{0x5A, 0x02, 0x00, 0x66});
  device_.Pipe().PostUnplugged();
  device_.Pipe().PostReport(Bytes{0x5A, 0x02, 0x01, 0x62});
  port_.Pause(1);
  EXPECT_EQ(events_, std::vector<UsbMessageKind>{UsbMessageKind::kUnplugged});
  ASSERT_TRUE(usb_.HasHeldReports());
  EXPECT_EQ(usb_.TakeHeldReport(), (Bytes{0x5A, 0x02, 0x00, 0x66}));
  EXPECT_FALSE(usb_.HasHeldReports());
  std::array<std::uint8_t, 8> report{};
  EXPECT_EQ(device_.ReadWithin(report, 0).kind, UsbMessageKind::kReport);
  EXPECT_EQ(report[3], 0x62);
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
