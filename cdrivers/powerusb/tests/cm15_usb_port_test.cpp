// The acknowledgement wait on the report pipe: each acknowledgement pairs
// with the write it answers, at most one write awaits one at a time, and
// reports met meanwhile are served as they come.
#include "cdrivers/powerusb/cm15_usb_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/timed_usb_link.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/cm15_send.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Reply = TimedUsbLink::Reply;
using Replies = std::vector<Reply>;

const Bytes kAck = {0x55};
const Bytes kHeardRadioB3On = {0x5D, 0x20, 0x70, 0x8F, 0x08, 0xF7};
const Bytes kHeardAddressA2 = {0x5A, 0x02, 0x00, 0x6E};

// A report served to the receive side, and when (seconds on the link's
// clock).
struct Served {
  double at = 0;
  Bytes report;
  bool operator==(const Served&) const = default;
};

void PrintTo(const Served& served, std::ostream* out) {
  *out << served.at << "s:";
  for (const std::uint8_t byte : served.report) *out << ' ' << std::hex << static_cast<int>(byte) << std::dec;
}

// The port on a link with a clock of its own: waits of seconds take none.
class Cm15TimedPortTest : public testing::Test {
 protected:
  Cm15TimedPortTest() : host_(kCM15Profile) {
    PCT.monitorMode = 0;
    usb_.Attach(&link_);
  }

  // The host packet through the send routine the driver picks for it.
  int Send(const testsupport::CHostFields& fields) {
    HostPacket packet = UnitPacket(fields);
    return (fields.flags & kFlagWireless) != 0 ? normWireless(port_, packet) : CM15Send(port_, packet);
  }

  HostCapture host_;
  TimedUsbLink link_;
  std::vector<Served> served_;
  std::vector<UsbMessageKind> events_;
  cUsbReportPort usb_{kCM15Ack,
                      [this](std::span<const std::uint8_t> report) {
                        served_.push_back({link_.Elapsed(), Bytes(report.begin(), report.end())});
                      },
                      [this](const UsbMessage& m) { events_.push_back(m.kind); }};
  cCM15UsbPort port_{usb_};
};

// Commands sent one after the other, each as soon as the one before is
// answered, at an interface whose acknowledgements come at the given
// moments after each write. Address waits are 3 s, function waits 5 s
// (9 s for DIM), radio waits 3 s, with 2 s between attempts and a late
// window of 3 s after each wait.
struct AckTimingCase {
  const char* name;
  std::vector<testsupport::CHostFields> commands;
  // Per write in order, what the interface sends back and when.
  std::deque<std::vector<Reply>> replies;
  std::vector<TimedUsbLink::Written> writes;
  std::vector<int> statuses;
  std::vector<Served> served;
};

void PrintTo(const AckTimingCase& c, std::ostream* out) { *out << c.name; }

class Cm15AckTimingTest : public Cm15TimedPortTest, public testing::WithParamInterface<AckTimingCase> {};

TEST_P(Cm15AckTimingTest, EachAcknowledgementAnswersTheOneWriteOutstanding) {
  const AckTimingCase& c = GetParam();
  link_.replies = c.replies;
  std::vector<int> statuses;
  for (const auto& command : c.commands) statuses.push_back(Send(command));
  EXPECT_EQ(statuses, c.statuses);
  ASSERT_EQ(link_.writes.size(), c.writes.size());
  for (std::size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(link_.writes[i].bytes, c.writes[i].bytes) << "write " << i;
    EXPECT_NEAR(link_.writes[i].at, c.writes[i].at, 0.01) << "write " << i;
  }
  EXPECT_EQ(served_, c.served);
}

const testsupport::CHostFields kOnA1 = UnitFields('2', '0', '0');
const testsupport::CHostFields kOnA2 = UnitFields('2', '0', '1');
const testsupport::CHostFields kDimA1By10 = UnitFields('4', '0', '0', 0, 10);
const testsupport::CHostFields kRadioOnB3 = UnitFields('2', '1', '2', kFlagWireless);

const Bytes kAddressA1 = {0x04, 0x66};
const Bytes kAddressA2 = {0x04, 0x6E};
const Bytes kFunctionOnA = {0x06, 0x62};
const Bytes kDimA10 = {0x06, 0x64, 0x56};
const Bytes kRadioB3 = {0xEB, 0x20, 0x70, 0x8F, 0x08, 0xF7};

const AckTimingCase kAckTimings[] = {
    {"AnsweredAtOnce", {kOnA1}, {{{0, kAck}}, {{0, kAck}}}, {{0, kAddressA1}, {0, kFunctionOnA}}, {0}, {}},
    // The address's acknowledgement 1 s after its 3 s wait: taken during
    // the pause, so the address is not sent again.
    {"AddressAnsweredOneSecondLate", {kOnA1}, {{{4, kAck}}, {{0, kAck}}},
     {{0, kAddressA1}, {5, kFunctionOnA}}, {0}, {}},
    // The first address unanswered, the retry's acknowledgement 5.6 s
    // after it (inside its late window); then a clean next command.
    {"RetryAnsweredLateThenACleanCommand", {kOnA1, kOnA2}, {{}, {{5.6, kAck}}, {{0, kAck}}, {{0, kAck}}, {{0, kAck}}},
     {{0, kAddressA1}, {6, kAddressA1}, {11.6, kFunctionOnA}, {11.6, kAddressA2}, {11.6, kFunctionOnA}}, {0, 0}, {}},
    // Reports before each acknowledgement, the DIM's 0.6 s after its 9 s
    // wait: each write goes out once, the reports are served as they come.
    {"ReportsBeforeEachAckAndALateDim", {kDimA1By10},
     {Replies{{0, kHeardRadioB3On}, {0, kAck}}, Replies{{0.1, kHeardAddressA2}, {9.6, kAck}}},
     {{0, kAddressA1}, {0, kDimA10}}, {0}, {Served{0, kHeardRadioB3On}, Served{0.1, kHeardAddressA2}}},
    // One missing acknowledgement: the retry goes out once the first
    // attempt's late window has closed, and takes its own answer; the DIM
    // then gets its own.
    {"FirstAddressUnansweredDim", {kDimA1By10}, {{}, {{0, kAck}}, {{0.5, kAck}}},
     {{0, kAddressA1}, {6, kAddressA1}, {6, kDimA10}}, {0}, {}},
    {"FirstAddressUnansweredOn", {kOnA1}, {{}, {{0, kAck}}, {{0.5, kAck}}},
     {{0, kAddressA1}, {6, kAddressA1}, {6, kFunctionOnA}}, {0}, {}},
    // A radio command whose acknowledgement comes at 3.6 s, after its 3 s
    // wait but inside its late window: the frame went out, so it is done;
    // the next command has answers of its own.
    {"RadioAnsweredInItsLateWindow", {kRadioOnB3, kOnA1}, {{{3.6, kAck}}, {{0, kAck}}, {{0, kAck}}},
     {{0, kRadioB3}, {3.6, kAddressA1}, {3.6, kFunctionOnA}}, {0, 0}, {}},
    // The fifth address attempt answered 3.5 s after it went out, during
    // the late window of its last wait: the command goes on, answered once.
    {"FifthAddressAnsweredInItsLateWindow", {kOnA1}, {{}, {}, {}, {}, {{3.5, kAck}}, {{0, kAck}}},
     {{0, kAddressA1}, {6, kAddressA1}, {12, kAddressA1}, {18, kAddressA1}, {24, kAddressA1}, {27.5, kFunctionOnA}},
     {0}, {}},
    // The fifth function attempt answered late the same way; the next
    // command does not take that answer for its own.
    {"FifthFunctionAnsweredInItsLateWindow", {kOnA1, kOnA2},
     {{{0, kAck}}, {}, {}, {}, {}, {{5.5, kAck}}, {{0, kAck}}, {{0, kAck}}},
     {{0, kAddressA1}, {0, kFunctionOnA}, {8, kFunctionOnA}, {16, kFunctionOnA}, {24, kFunctionOnA},
      {32, kFunctionOnA}, {37.5, kAddressA2}, {37.5, kFunctionOnA}},
     {0, 0}, {}},
    {"GivenUpRadioNeverAnswered", {kRadioOnB3, kOnA1}, {{}, {{0, kAck}}, {{0, kAck}}},
     {{0, kRadioB3}, {6, kAddressA1}, {6, kFunctionOnA}}, {kAckTimeout, 0}, {}},
};

INSTANTIATE_TEST_SUITE_P(Timings, Cm15AckTimingTest, testing::ValuesIn(kAckTimings),
                         [](const testing::TestParamInfo<AckTimingCase>& info) { return info.param.name; });

// An acknowledgement that was already queued when a write went out (alone,
// or behind reports the loop had not served yet) answers nothing: the
// write waits for its own. ON A1 each time; the interface answers each
// write 0.5 s after it unless the row says otherwise.
struct StrayAckCase {
  const char* name;
  // Messages queued at 0 s, before the command starts.
  std::vector<Bytes> queued;
  std::deque<std::vector<Reply>> replies;
  std::vector<TimedUsbLink::Written> writes;
  int status;
  // When the command was answered (seconds on the link's clock).
  double answeredAt;
  std::size_t servedReports;
};

void PrintTo(const StrayAckCase& c, std::ostream* out) { *out << c.name; }

class Cm15StrayAckTest : public Cm15TimedPortTest, public testing::WithParamInterface<StrayAckCase> {};

TEST_P(Cm15StrayAckTest, OnlyAnAcknowledgementAfterTheWriteAnswersIt) {
  const StrayAckCase& c = GetParam();
  for (const Bytes& message : c.queued) link_.Send(0, message);
  link_.replies = c.replies;
  EXPECT_EQ(Send(kOnA1), c.status);
  EXPECT_NEAR(link_.Elapsed(), c.answeredAt, 0.01);
  ASSERT_EQ(link_.writes.size(), c.writes.size());
  for (std::size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(link_.writes[i].bytes, c.writes[i].bytes) << "write " << i;
    EXPECT_NEAR(link_.writes[i].at, c.writes[i].at, 0.01) << "write " << i;
  }
  EXPECT_EQ(served_.size(), c.servedReports);
}

const Bytes kHeardSensor = {0x5D, 0x29, 0x3A, 0xC5, 0x0C, 0xF3};
const std::vector<Bytes> kSensorsThenAStrayAck = {kHeardSensor, kHeardSensor, kHeardSensor, kAck, kHeardSensor};
const std::vector<Reply> kAckAfterHalfASecond = {{0.5, kAck}};

const StrayAckCase kStrayAcks[] = {
    {"BeforeTheAddressWrite", {kAck}, {kAckAfterHalfASecond, kAckAfterHalfASecond},
     {{0, kAddressA1}, {0.5, kFunctionOnA}}, 0, 1.0, 0},
    {"BeforeTheAddressWriteBehindReports", kSensorsThenAStrayAck, {kAckAfterHalfASecond, kAckAfterHalfASecond},
     {{0, kAddressA1}, {0.5, kFunctionOnA}}, 0, 1.0, 4},
    // The address answered twice: the second answer was queued when the
    // function went out.
    {"BeforeTheFunctionWrite", {}, {{{0.5, kAck}, {0.5, kAck}}, kAckAfterHalfASecond},
     {{0, kAddressA1}, {0.5, kFunctionOnA}}, 0, 1.0, 0},
    {"BeforeTheFunctionWriteBehindReports", {},
     {{{0.5, kAck}, {0.5, kHeardSensor}, {0.5, kAck}, {0.5, kHeardSensor}}, kAckAfterHalfASecond},
     {{0, kAddressA1}, {0.5, kFunctionOnA}}, 0, 1.0, 2},
    // The function itself never answered: its five attempts are made, and
    // the command fails.
    {"BeforeAFunctionWriteNeverAnswered", {}, {{{0, kAck}, {0, kAck}}},
     {{0, kAddressA1}, {0, kFunctionOnA}, {8, kFunctionOnA}, {16, kFunctionOnA}, {24, kFunctionOnA},
      {32, kFunctionOnA}},
     kSendNoAck, 41, 0},
    // An answer that arrives after the write answers it, however many
    // reports queued before the write are ahead of it.
    {"AfterTheAddressWriteBehindReportsQueuedBeforeIt", {kHeardSensor, kHeardSensor},
     {{{0.2, kAck}}, kAckAfterHalfASecond}, {{0, kAddressA1}, {0.2, kFunctionOnA}}, 0, 0.7, 2},
};

INSTANTIATE_TEST_SUITE_P(Arrivals, Cm15StrayAckTest, testing::ValuesIn(kStrayAcks),
                         [](const testing::TestParamInfo<StrayAckCase>& info) { return info.param.name; });

// A write that fails (the interface is gone) fails its command at once:
// no acknowledgement wait, no retries, one line. Three commands queued
// behind each other are all answered without time passing.
TEST_F(Cm15TimedPortTest, AFailedWriteFailsItsCommandAtOnce) {
  struct Case {
    const char* name;
    testsupport::CHostFields command;
    const char* line;
  };
  const Case cases[] = {
      {"ON", kOnA1, "CM15: Write error at send address: 4"},
      {"DIM", kDimA1By10, "CM15: Write error at send address: 4"},
      {"address only", UnitFields('2', '0', '0', kFlagAddressOnly), "CM15: Write error at send address: 4"},
      {"extended", WithParams(UnitFields('7', '0', '0'), 0x22, 0x31), "CM15: Write error at send normal cmd: 4"},
      {"radio", kRadioOnB3, nullptr},
  };
  link_.refuseWrites = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int queued = 0; queued < 3; ++queued) EXPECT_EQ(Send(c.command), kSendWriteFailed);
    EXPECT_NEAR(link_.Elapsed(), 0, 0.01);
    const auto logs = host_.LogTexts();
    EXPECT_EQ(logs, c.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>(3, c.line));
  }
}

// An acknowledgement that no write awaits (before any write, or after the
// late window) answers nothing: it is dropped with a debug line, and the
// next write takes only its own.
TEST_F(Cm15TimedPortTest, AcknowledgementsNoWriteAwaitsAreDropped) {
  PCT.debugMode = 1;
  link_.Send(0.5, kAck);
  link_.replies = {{{6.5, kAck}}, {{0, kAck}}};
  usb_.Pause(1);
  port_.BeginExchange();
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_EQ(port_.WaitForAck(3), kAckTimeout);
  EXPECT_FALSE(port_.SettleAwaitedWrite());
  EXPECT_NEAR(link_.Elapsed(), 7, 0.01);
  usb_.Pause(1);
  port_.BeginExchange();
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_EQ(port_.WaitForAck(3), kAckReceived);
  EXPECT_TRUE(served_.empty());
  const auto logs = host_.LogTexts();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "CM15: Acknowledgement with no write awaiting it, dropped"), 2);
  PCT.debugMode = 0;
}

// An interface that leaves answers nothing more: the departure is handed
// on when it comes, after the reports before it, and the next write does
// not wait for the answer of the one it left unanswered.
TEST_F(Cm15TimedPortTest, DepartureDuringAWaitIsHandedOnInOrder) {
  link_.replies = {Replies{{0.1, kHeardRadioB3On}, {0.2, kHeardAddressA2}}};
  link_.Unplug(0.3);
  port_.BeginExchange();
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_EQ(port_.WaitForAck(3), kAckTimeout);
  EXPECT_EQ(events_, std::vector<UsbMessageKind>{UsbMessageKind::kUnplugged});
  EXPECT_EQ(served_, (std::vector<Served>{Served{0.1, kHeardRadioB3On}, Served{0.2, kHeardAddressA2}}));
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_NEAR(link_.writes.back().at, 3, 0.01);
}

// A report's service that writes (the clock answer) during a wait does
// not wait for the write being awaited: its write goes out at once, and the
// acknowledgement after it is its own, not the interrupted attempt's.
TEST_F(Cm15TimedPortTest, AWriteOfAReportServedDuringAWaitGoesOutAtOnce) {
  cUsbReportPort* answering = nullptr;
  cUsbReportPort port(
      kCM15Ack, [&answering](std::span<const std::uint8_t>) { answering->Write(Bytes{0x9B}); }, nullptr);
  answering = &port;
  port.Attach(&link_);
  link_.replies = {Replies{{1, {0xA5}}, {2, kAck}}};
  port.BeginExchange();
  ASSERT_EQ(port.Write(kAddressA1), 0);
  EXPECT_EQ(port.WaitForAck(3), UsbAck::kTimeout);
  ASSERT_EQ(link_.writes.size(), 2u);
  EXPECT_EQ(link_.writes[1].bytes, Bytes{0x9B});
  EXPECT_NEAR(link_.writes[1].at, 1, 0.01);
}

// Every write the CM15 acknowledges takes part in the pairing, whichever
// path made it: raw data from the host, the clock answer written while a
// report is served during a stage's wait. At most one write awaits its
// answer, a write goes out only once the one before has its answer or its
// time has passed, and an answer answers only the write it follows. A
// write the interface answers with a report (a status request) awaits
// nothing and keeps its timing.
struct PairingCase {
  const char* name;
  // What is done, in order: "raw 0466" (raw data), "on" (ON A1), "address"
  // (ON A1, address only), "radio" (radio ON B3).
  std::vector<std::string> steps;
  std::deque<std::vector<Reply>> replies;  // per write, clock answers and status requests included
  std::vector<TimedUsbLink::Written> writes;
  std::vector<int> statuses;  // of the commands, raw data aside
  double doneAt;
};

void PrintTo(const PairingCase& c, std::ostream* out) { *out << c.name; }

class Cm15PairingTest : public Cm15TimedPortTest, public testing::WithParamInterface<PairingCase> {
 protected:
  // The driver's own answers to what the interface sends: the clock answer
  // to its clock request, and, as a write answered by a report, a status
  // request after a powerline report.
  cUsbReportPort answeringUsb_{kCM15Ack,
                               [this](std::span<const std::uint8_t> report) {
                                 if (report[0] == 0xA5) SetClock(answeringPort_);
                                 if (report[0] == 0x5A) answeringUsb_.Write(Bytes{0x8B});
                               },
                               nullptr};
  cCM15UsbPort answeringPort_{answeringUsb_};
};

const Bytes kRawAddressA1 = {0x04, 0x66};
const Bytes kClockAnswer = {0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00};
const Bytes kStatusRequest = {0x8B};
const Bytes kClockRequest = {0xA5};

TEST_P(Cm15PairingTest, EveryAcknowledgedWriteAwaitsItsOwnAnswer) {
  const PairingCase& c = GetParam();
  answeringUsb_.Attach(&link_);
  link_.replies = c.replies;
  std::vector<int> statuses;
  for (const std::string& step : c.steps) {
    if (step.rfind("raw ", 0) == 0) {
      const std::string hex = step.substr(4);
      SendRaw(answeringPort_, Ccm('X', std::string(1, static_cast<char>(hex.size())) + hex));
      continue;
    }
    HostPacket packet = UnitPacket(step == "radio"     ? kRadioOnB3
                                   : step == "address" ? UnitFields('2', '0', '0', kFlagAddressOnly)
                                                       : kOnA1);
    statuses.push_back(step == "radio" ? normWireless(answeringPort_, packet) : CM15Send(answeringPort_, packet));
  }
  EXPECT_EQ(statuses, c.statuses);
  EXPECT_NEAR(link_.Elapsed(), c.doneAt, 0.01);
  ASSERT_EQ(link_.writes.size(), c.writes.size());
  for (std::size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(link_.writes[i].bytes, c.writes[i].bytes) << "write " << i;
    EXPECT_NEAR(link_.writes[i].at, c.writes[i].at, 0.01) << "write " << i;
  }
}

const std::vector<Reply> kAckIn300Ms = {{0.3, kAck}};
const std::vector<Reply> kAckAtOnce = {{0, kAck}};

const PairingCase kPairings[] = {
    // Raw data, then an ON, at an interface answering each write 0.3 s
    // after it: the address waits for the raw write's answer, the function
    // for the address's, and the ON is done once the function is answered.
    {"RawDataBeforeTheAddressStage", {"raw 0466", "on"}, {kAckIn300Ms, kAckIn300Ms, kAckIn300Ms},
     {{0, kRawAddressA1}, {0.3, kAddressA1}, {0.6, kFunctionOnA}}, {0}, 0.9},
    // The function never answered: the raw write's answer is not taken for
    // it, and the ON fails after its five attempts.
    {"RawDataBeforeAFunctionNeverAnswered", {"raw 0466", "on"}, {kAckIn300Ms, kAckIn300Ms},
     {{0, kRawAddressA1}, {0.3, kAddressA1}, {0.6, kFunctionOnA}, {8.6, kFunctionOnA}, {16.6, kFunctionOnA},
      {24.6, kFunctionOnA}, {32.6, kFunctionOnA}},
     {kSendNoAck}, 41.6},
    // Raw data between an address-only command and the next ON: before
    // the next address stage.
    {"RawDataBetweenCommands", {"address", "raw 0466", "on"}, {kAckIn300Ms, kAckIn300Ms, kAckIn300Ms, kAckIn300Ms},
     {{0, kAddressA1}, {0.3, kRawAddressA1}, {0.6, kAddressA1}, {0.9, kFunctionOnA}}, {0, 0}, 1.2},
    // Raw data before a radio command: the frame's wait is its own.
    {"RawDataBeforeARadioCommand", {"raw 0466", "radio"}, {kAckIn300Ms, {}},
     {{0, kRawAddressA1}, {0.3, kRadioB3}}, {kAckTimeout}, 6.3},
    // Raw data the interface answers with a report awaits nothing.
    {"RawStatusRequestBeforeTheAddressStage", {"raw 8B", "on"}, {{}, kAckAtOnce, kAckAtOnce},
     {{0, kStatusRequest}, {0, kAddressA1}, {0, kFunctionOnA}}, {0}, 0},
    // A clock request 0.1 s into the address's wait, which the interface
    // never answers: the clock answer goes out at once, its 0x55 is its
    // own, and the address is tried again after its wait and pause.
    {"ClockAnswerDuringTheAddressStage", {"on"}, {{{0.1, kClockRequest}}, {{0.2, kAck}}, kAckAtOnce, kAckAtOnce},
     {{0, kAddressA1}, {0.1, kClockAnswer}, {5, kAddressA1}, {5, kFunctionOnA}}, {0}, 5},
    {"ClockAnswerDuringTheFunctionStage", {"on"}, {kAckAtOnce, {{0.1, kClockRequest}}, {{0.2, kAck}}, kAckAtOnce},
     {{0, kAddressA1}, {0, kFunctionOnA}, {0.1, kClockAnswer}, {7, kFunctionOnA}}, {0}, 7},
    // The clock answer never acknowledged, the address answered after it:
    // that answer follows the clock answer, so it is the clock answer's.
    {"AddressAnsweredAfterAnUnansweredClockAnswer", {"on"},
     {{{0.1, kClockRequest}, {0.5, kAck}}, {}, kAckAtOnce, kAckAtOnce},
     {{0, kAddressA1}, {0.1, kClockAnswer}, {5, kAddressA1}, {5, kFunctionOnA}}, {0}, 5},
    // A status request written while a report is served awaits nothing:
    // the address's own answer still answers it.
    {"StatusRequestDuringTheAddressStage", {"on"},
     {{{0.1, kHeardAddressA2}, {0.5, kAck}}, {}, kAckAtOnce},
     {{0, kAddressA1}, {0.1, kStatusRequest}, {0.5, kFunctionOnA}}, {0}, 0.5},
};

INSTANTIATE_TEST_SUITE_P(Writes, Cm15PairingTest, testing::ValuesIn(kPairings),
                         [](const testing::TestParamInfo<PairingCase>& info) { return info.param.name; });

// A flood of reports during one wait is served as it comes: nothing is
// held for later, so nothing is dropped by the wait and no line is logged
// per report.
TEST_F(Cm15TimedPortTest, AFloodDuringAWaitIsServedWholeWithoutALinePerReport) {
  constexpr int kFlood = 30000;
  for (int n = 0; n < kFlood; ++n) {
    link_.Send(n * 0.0001, {0x5D, 0x29, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
  }
  link_.replies = {Replies{{3.5, kAck}}};
  port_.BeginExchange();
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_EQ(port_.WaitForAck(5), kAckReceived);
  ASSERT_EQ(served_.size(), static_cast<std::size_t>(kFlood));
  EXPECT_EQ(served_.back().report, (Bytes{0x5D, 0x29, (kFlood - 1) & 0xFF, (kFlood - 1) >> 8}));
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{});
}

// A write that did not go out has no answer to wait for: an
// acknowledgement meanwhile answers nothing, and the write after it does
// not wait.
TEST_F(Cm15TimedPortTest, AFailedWriteAwaitsNothing) {
  link_.refuseWrites = true;
  link_.Send(1, kAck);
  port_.BeginExchange();
  EXPECT_EQ(port_.WriteCM15(kAddressA1), kUsbWriteFailed);
  EXPECT_EQ(port_.WaitForAck(3), kAckTimeout);
  link_.refuseWrites = false;
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_NEAR(link_.writes.back().at, 3, 0.01);
}

TEST_F(Cm15TimedPortTest, NothingComes) {
  port_.BeginExchange();
  ASSERT_EQ(port_.WriteCM15(kAddressA1), 0);
  EXPECT_EQ(port_.WaitForAck(1), kAckTimeout);
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM15: Timeout waiting for ack for command."});
}

// The real report pipe: its end and a missing device.
class Cm15UsbPortTest : public testing::Test {
 protected:
  Cm15UsbPortTest() : host_(kCM15Profile), device_(kCM15Usb) {
    EXPECT_TRUE(device_.CreatePipe());
    usb_.Attach(&device_);
  }

  HostCapture host_;
  UsbPipeDevice device_;
  cUsbReportPort usb_{kCM15Ack, nullptr, nullptr};
  cCM15UsbPort port_{usb_};
};

TEST_F(Cm15UsbPortTest, EndOfThePipeIsAFailureNotAnAcknowledgement) {
  device_.Pipe().CloseWriteEnd();
  EXPECT_EQ(port_.WaitForAck(1), kAckWaitFailed);
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM15: Unspecified error waiting for ack"});
}

TEST_F(Cm15UsbPortTest, NoDeviceAttached) {
  cUsbReportPort bareUsb(kCM15Ack, nullptr, nullptr, [](int) {});
  cCM15UsbPort bare(bareUsb);
  EXPECT_EQ(bare.WriteCM15(Bytes{0x8B}), kUsbWriteFailed);
  EXPECT_EQ(bare.WaitForAck(1), kAckWaitFailed);
  // A device that is not open takes no writes either.
  EXPECT_EQ(port_.WriteCM15(Bytes{0x8B}), kUsbWriteFailed);
}

}  // namespace
