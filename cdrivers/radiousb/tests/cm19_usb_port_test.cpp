// The CM19's frames through the USB report port: each frame's wait is
// answered only by an acknowledgement that arrived after the frame went
// out, so the next frame never leaves on an answer meant for something
// else.
#include "cdrivers/radiousb/cm19_usb_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/timed_usb_link.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/cm19_send.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Reply = TimedUsbLink::Reply;

const Bytes kAck = {0xFF};
const Bytes kHeardSensor = {0x29, 0x3A, 0x35, 0x0C, 0xF3};
const Bytes kOnA1 = {0x20, 0x60, 0x9F, 0x00, 0xFF};
const Bytes kDimStepA = {0x20, 0x60, 0x9F, 0x98, 0x67};
const std::vector<Reply> kAckAfterHalfASecond = {{0.5, kAck}};

// DIM A1 by one step: the ON that selects the unit, then the step. The
// transceiver answers each frame 0.5 s after it unless the row says
// otherwise.
struct StrayAckCase {
  const char* name;
  // Messages queued at 0 s, before the command starts.
  std::vector<Bytes> queued;
  std::deque<std::vector<Reply>> replies;
  std::vector<TimedUsbLink::Written> writes;
  double answeredAt;
  std::size_t servedReports;
};

void PrintTo(const StrayAckCase& c, std::ostream* out) { *out << c.name; }

class Cm19TimedPortTest : public testing::Test {
 protected:
  Cm19TimedPortTest() : host_(kCM19Profile) {
    PCT.monitorMode = 0;
    usb_.Attach(&link_);
  }

  HostCapture host_;
  TimedUsbLink link_;
  std::size_t served_ = 0;
  cUsbReportPort usb_{kCM19Ack, [this](std::span<const std::uint8_t>) { ++served_; }, nullptr};
  cCM19UsbPort port_{usb_};
};

class Cm19StrayAckTest : public Cm19TimedPortTest, public testing::WithParamInterface<StrayAckCase> {};

TEST_P(Cm19StrayAckTest, OnlyAnAcknowledgementAfterTheFrameAnswersIt) {
  const StrayAckCase& c = GetParam();
  for (const Bytes& message : c.queued) link_.Send(0, message);
  link_.replies = c.replies;
  HostPacket dim = UnitPacket(WithInterface(UnitFields('4', '0', '0', kFlagWireless, 1), 'M', 'w'));
  EXPECT_EQ(CM19Send(port_, dim), 0);
  EXPECT_NEAR(link_.Elapsed(), c.answeredAt, 0.01);
  ASSERT_EQ(link_.writes.size(), c.writes.size());
  for (std::size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(link_.writes[i].bytes, c.writes[i].bytes) << "write " << i;
    EXPECT_NEAR(link_.writes[i].at, c.writes[i].at, 0.01) << "write " << i;
  }
  EXPECT_EQ(served_, c.servedReports);
}

const StrayAckCase kStrayAcks[] = {
    {"BeforeTheFirstFrame", {kAck}, {kAckAfterHalfASecond, kAckAfterHalfASecond}, {{0, kOnA1}, {0.5, kDimStepA}}, 1.0,
     0},
    {"BeforeTheFirstFrameBehindReports", {kHeardSensor, kHeardSensor, kAck, kHeardSensor},
     {kAckAfterHalfASecond, kAckAfterHalfASecond}, {{0, kOnA1}, {0.5, kDimStepA}}, 1.0, 3},
    // The first frame answered twice: the second answer was queued when
    // the step went out.
    {"BeforeTheSecondFrame", {}, {{{0.5, kAck}, {0.5, kAck}}, kAckAfterHalfASecond},
     {{0, kOnA1}, {0.5, kDimStepA}}, 1.0, 0},
    {"BeforeTheSecondFrameBehindReports", {}, {{{0.5, kAck}, {0.5, kHeardSensor}, {0.5, kAck}}, kAckAfterHalfASecond},
     {{0, kOnA1}, {0.5, kDimStepA}}, 1.0, 1},
    // An answer that arrives after the frame answers it, behind reports
    // queued before the frame.
    {"AfterTheFirstFrameBehindReportsQueuedBeforeIt", {kHeardSensor, kHeardSensor},
     {{{0.2, kAck}}, kAckAfterHalfASecond}, {{0, kOnA1}, {0.2, kDimStepA}}, 0.7, 2},
};

INSTANTIATE_TEST_SUITE_P(Arrivals, Cm19StrayAckTest, testing::ValuesIn(kStrayAcks),
                         [](const testing::TestParamInfo<StrayAckCase>& info) { return info.param.name; });

// Raw data the transceiver acknowledges awaits its own answer, like a
// frame: a command frame after it goes out once that answer came (or its
// time passed), and the raw write's answer never ends the frame's wait.
// Raw data it answers with a report (a ping) awaits nothing.
TEST_F(Cm19TimedPortTest, RawDataTheTransceiverAcknowledgesAwaitsItsOwnAnswer) {
  struct Case {
    const char* name;
    std::string raw;
    std::deque<std::vector<Reply>> replies;
    std::vector<TimedUsbLink::Written> writes;
    bool frameTimedOut;
  };
  const Case cases[] = {
      {"answered 0.3 s after, frame answered", "20609F00FF", {{{0.3, kAck}}, {{0.3, kAck}}},
       {{0, kOnA1}, {0.3, kOnA1}}, false},
      {"answered 0.3 s after, frame never answered", "20609F00FF", {{{0.3, kAck}}, {}},
       {{0, kOnA1}, {0.3, kOnA1}}, true},
      {"a ping, answered by its report", "8B", {{{0.3, Bytes{0x00}}}, {{0.5, kAck}}},
       {{0, Bytes{0x8B}}, {0, kOnA1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedUsbLink link;
    cUsbReportPort usb(kCM19Ack, nullptr, nullptr);
    cCM19UsbPort port(usb);
    usb.Attach(&link);
    link.replies = c.replies;
    host_.Take();
    SendRaw(port, Ccm('X', std::string(1, static_cast<char>(c.raw.size())) + c.raw));
    HostPacket on = UnitPacket(WithInterface(UnitFields('2', '0', '0', kFlagWireless), 'M', 'w'));
    EXPECT_EQ(CM19Send(port, on), 0);
    ASSERT_EQ(link.writes.size(), c.writes.size());
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_EQ(link.writes[i].bytes, c.writes[i].bytes) << "write " << i;
      EXPECT_NEAR(link.writes[i].at, c.writes[i].at, 0.01) << "write " << i;
    }
    const auto logs = host_.LogTexts();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "CM19: No ack received for command to CM19"),
              c.frameTimedOut ? 1 : 0);
  }
}

}  // namespace
