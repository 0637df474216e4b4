/*
 * Passes single interface reports to a cCM15Receiver and checks what each one changes: the
 * firmware letter, the shared ping count, the bytes written back through the scripted port, or the
 * packets for the host. The receiver keeps its firmware letter and powerline addresses between
 * reports, so the order of the Serve calls within a test matters.
 */
#include "cdrivers/powerusb/cm15_receive.h"

#include <gtest/gtest.h>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/tests/scripted_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Cm15ReceiveTest : public testing::Test {
 protected:
  Cm15ReceiveTest() : host_(kCM15Profile), receiver_(port_) {}

  void Serve(const Bytes& report) { receiver_.CM15InputService(report.data(), report.size()); }

  // The receiver is built on port_, so port_ has to be declared before it.
  HostCapture host_;
  ScriptedPort port_;
  cCM15Receiver receiver_;
};

TEST_F(Cm15ReceiveTest, StatusReportsNameTheFirmware) {
  struct Case { Bytes report; char firmware; };
  // The rows build on each other: the last two expect 'b' only because the second row set it. The
  // eighth byte picks the letter, 0x01 for 'a' and 0x32 for 'b', whatever the first byte is in
  // these rows.
  const Case cases[] = {
      {{0x8B, 0, 0, 0, 0, 0, 0, 0x01}, 'a'},
      {{0x00, 0, 0, 0, 0, 0, 0, 0x32}, 'b'},
      {{0x40, 0, 0, 0, 0, 0, 0, 0x07}, 'b'},  // another version leaves the letter
      {{0x8B, 0, 0, 0, 0, 0, 0x01}, 'b'},     // seven bytes are no status report
  };
  for (const Case& c : cases) {
    PCT.pingCount = 0;
    Serve(c.report);
    EXPECT_EQ(receiver_.Firmware(), c.firmware);
    // A report of eight bytes sets the ping count to 5 even when its version is unknown; seven
    // bytes leave it at 0.
    EXPECT_EQ(PCT.pingCount, c.report.size() == 8 ? 5 : 0);
  }
}

TEST_F(Cm15ReceiveTest, ClockRequestAndLoneAcknowledgement) {
  Serve({0xA5});
  EXPECT_EQ(port_.writes, (std::vector<Bytes>{{0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00}}));
  PCT.pingCount = 0;
  Serve({0x55});
  EXPECT_EQ(PCT.pingCount, 5);
  Serve({0x42, 0x01});  // unknown: nothing written anywhere
  Serve({0x5D});        // radio report without its kind
  EXPECT_EQ(port_.writes.size(), 1u);
  const auto packets = CutHostPackets(host_.Take(), true);
  // The unknown report leaves no log line, so the single packet comes from the cut radio report.
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].substr(3), "CM15: Radio report without its kind, dropped");
}

// If the radio frame for house B reached the address list, A1 would be lost and the DIM of house A
// would find no unit to report.
TEST_F(Cm15ReceiveTest, RadioTrafficDoesNotDisturbAPowerlineAddressList) {
  Serve({0x5A, 0x02, 0x00, 0x66});              // address A1
  Serve({0x5D, 0x20, 0x70, 0x8F, 0x08, 0xF7});  // a remote's B3 ON meanwhile
  Serve({0x5A, 0x03, 0x02, 0x64, 0x64});        // DIM of house A by 10 dims (amount 100)
  const auto reports = CutHostPackets(host_.Take());
  ASSERT_EQ(reports.size(), 1u);
  // The literal is split after \x80 because the digits that follow would otherwise be read as part
  // of the hexadecimal escape.
  EXPECT_EQ(reports[0].substr(4, 7), std::string("Lx\x80" "0400"));
  // 100 * 20 / 210 is 9.5, rounded down to 9.
  EXPECT_EQ(reports[0][11], 9);
  EXPECT_EQ(reports[0][12], 100);
}

}  // namespace
