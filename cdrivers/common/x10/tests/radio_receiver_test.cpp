/*
 * Feeds radio frames to the receiver under a clock the tests set by hand and compares the packets
 * that reach the host. Serve sets the time for each frame, passes it on, then takes the captured
 * bytes and splits them into packets. The receiver keeps its remembered code from one Serve call
 * to the next, so tests that run several cases move the clock on or send a different code in
 * between.
 */
#include "cdrivers/common/x10/radio_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const DriverProfile kProfile = UsbDriverProfile({.tag = "RF: ",
                                                   .banner = "",
                                                   .longestHostPacket = 62,
                                                   .deviceReadSize = 100,
                                                   .logTextLimit = 195,
                                                   .hexDumpLimit = 254},
                                                  "pnx-test");

struct Frame {
  std::uint8_t kind;
  std::vector<std::uint8_t> bytes;
  // Time since the start at which the frame arrives.
  std::chrono::milliseconds at{0};
};

// A radio report: "M" for X10 codes, "S" for security codes.
std::string RadioReport(char interfaceType, char function, char house, char unit) {
  // The expected report is built by the test helpers rather than by the receiver's own report
  // code, so a slip in the receiver's fields shows up as a difference.
  return testsupport::EncodeCReport(WithInterface(UnitFields(function, house, unit, 0x88, 1), interfaceType, 'w'),
                                    "Ss");
}

std::string X10(char function, char house, char unit) { return RadioReport('M', function, house, unit); }

class RadioReceiverTest : public testing::Test {
 protected:
  // The receiver reads the time through the lambda at each call, so setting now_ is enough to move
  // its window. now_ is declared before receiver_ and therefore already has its value when the
  // receiver is constructed.
  RadioReceiverTest() : host_(kProfile), receiver_(true, [this] { return now_; }) {}

  // Serves the frames at their times; answers the host packets written
  // (log packets left out).
  std::vector<std::string> Serve(const std::vector<Frame>& frames) {
    // Frame times count from this moment, not from the frame before. Afterwards the clock stays at
    // the last frame's time, and a later "now_ += 10s" counts from there.
    const Clock::time_point start = now_;
    for (const Frame& f : frames) {
      now_ = start + f.at;
      receiver_.ServeRadioFrame(f.kind, f.bytes.data(), f.bytes.size());
    }
    std::vector<std::string> packets;
    const std::string bytes = host_.Take();
    // The second byte of a packet is its whole length, the two leading bytes included, so adding
    // it leads to the next packet.
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
      const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
      if (bytes[at] != 'L') packets.push_back(bytes.substr(at, length));
      at += length;
    }
    return packets;
  }

  HostCapture host_;
  Clock::time_point now_ = Clock::time_point(1h);
  cRadioReceiver receiver_;
};

// Address byte, its complement, command byte, its complement. ON and OFF differ in the command bit
// 0x20 alone.
const std::vector<std::uint8_t> kA1On = {0x60, 0x9F, 0x00, 0xFF};
const std::vector<std::uint8_t> kA1Off = {0x60, 0x9F, 0x20, 0xDF};

TEST_F(RadioReceiverTest, X10CodesAreReportedOnTheirSecondCopyThenOncePerWindow) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::string> reports;
  };
  // The first copy is never reported, so "once" expects nothing. In "another code in between" the
  // OFF replaces the remembered ON, which makes the ON at 20 ms a first copy again. In the DIM
  // case B3 ON leaves unit "2" behind; the first DIM is new and keeps that unit, and the second is
  // reported with it.
  const Case cases[] = {
      {"once", {{0x20, kA1On}}, {}},
      {"twice", {{0x20, kA1On}, {0x20, kA1On, 50ms}}, {X10('2', '0', '0')}},
      {"ten times in 0.4 s", {{0x20, kA1On}, {0x20, kA1On, 40ms}, {0x20, kA1On, 80ms}, {0x20, kA1On, 120ms},
                              {0x20, kA1On, 160ms}, {0x20, kA1On, 200ms}, {0x20, kA1On, 240ms},
                              {0x20, kA1On, 280ms}, {0x20, kA1On, 320ms}, {0x20, kA1On, 400ms}},
       {X10('2', '0', '0')}},
      {"held past the window", {{0x20, kA1On}, {0x20, kA1On, 10ms}, {0x20, kA1On, 300ms}, {0x20, kA1On, 520ms}},
       {X10('2', '0', '0'), X10('2', '0', '0')}},
      {"another code in between", {{0x20, kA1On}, {0x20, kA1Off, 10ms}, {0x20, kA1On, 20ms}}, {}},
      {"DIM takes the unit of the code before",
       {{0x20, {0x70, 0x8F, 0x08, 0xF7}}, {0x20, {0x70, 0x8F, 0x98, 0x67}, 10ms}, {0x20, {0x70, 0x8F, 0x98, 0x67}, 20ms}},
       {X10('4', '1', '2')}},
      {"raw code", {{0x20, {0xEE, 0x11, 0x42, 0xBD}}, {0x20, {0xEE, 0x11, 0x42, 0xBD}, 10ms}},
       {RadioReport('M', 't', 0, 0x42)}},
      {"check bytes sharing a bit", {{0x20, {0x60, 0xF0, 0x00, 0xFF}}, {0x20, {0x60, 0xF0, 0x00, 0xFF}, 10ms}}, {}},
      {"illogical bits", {{0x20, {0x68, 0x97, 0x01, 0xFE}}, {0x20, {0x68, 0x97, 0x01, 0xFE}, 10ms}}, {}},
      {"frame cut short", {{0x20, {0x60, 0x9F, 0x00}}, {0x20, {0x60, 0x9F, 0x00}, 10ms}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Serve(c.frames), c.reports);
    // Ten seconds end the window but do not clear the remembered code. Without the security frame,
    // the first ON of "twice" would count as the second copy of the ON in "once" and be reported.
    now_ += 10s;
    receiver_.ServeRadioFrame(0x29, std::vector<std::uint8_t>{0xFF, 0xF0, 0xFF, 0x00}.data(), 4);  // forget the code
    // Throws away the report of that security frame, which would otherwise turn up in the next
    // case.
    host_.Take();
  }
  // Both come from the "illogical bits" case. The raw code is exempt, and frames that are short or
  // fail their check bytes are dropped before the bits are looked at.
  EXPECT_EQ(receiver_.ProtocolBreaks(), 2);
}

TEST_F(RadioReceiverTest, SecurityAndCameraCodesAreReportedAtOnce) {
  const std::string security = RadioReport('S', 0x0C, '3', 'A');
  const std::string camera =
      testsupport::EncodeCReport(WithInterface(UnitFields(0x60, '0', 0, 0x88), 'N', 'c'), "Ss", 'N');
  const std::vector<std::uint8_t> sensor = {0x3A, 0x35, 0x0C, 0xF3};
  const std::vector<std::uint8_t> mount = {0x95, 0x60, 0x60};
  // The report at 0 ms opens a window to 500 ms: the copies at 100 and 499 ms fall inside it, the
  // one at 600 ms is reported again.
  EXPECT_EQ(Serve({{0x29, sensor}, {0x29, sensor, 100ms}, {0x29, sensor, 499ms}, {0x29, sensor, 600ms}}),
            (std::vector<std::string>{security, security}));
  now_ += 10s;
  EXPECT_EQ(Serve({{0x14, mount}, {0x14, mount, 100ms}}), (std::vector<std::string>{camera}));
  // One remembered code for all kinds: a sensor between two copies of a
  // camera command makes the second copy new.
  now_ += 10s;
  // All three frames lie within 20 ms, so the window is still running when the second camera copy
  // arrives; it is reported because the sensor's code has replaced the remembered one.
  EXPECT_EQ(Serve({{0x14, mount}, {0x29, sensor, 10ms}, {0x14, mount, 20ms}}),
            (std::vector<std::string>{camera, security, camera}));
}

// The check bytes the send side computes are checked on receipt: a frame
// received badly is dropped, never reported as another sensor or house.
TEST_F(RadioReceiverTest, SecurityAndCameraFramesFailingTheirChecksAreDropped) {
  struct Case {
    const char* name;
    Frame frame;
  };
  // Each row spoils one check byte. For address 0x3A the right one is 0x35, while the plain
  // complement would be 0xC5; for 0x7F it is 0x70.
  const Case cases[] = {
      {"camera check byte for house B", {0x14, {0x00, 0x6C, 0x60}}},
      {"camera check byte off by one", {0x14, {0x96, 0x60, 0x60}}},
      {"security address complemented, not XOR 0x0F", {0x29, {0x3A, 0xC5, 0x0C, 0xF3}}},
      {"security address check 00", {0x29, {0x7F, 0x00, 0x8C, 0x73, 0xCA, 0x00}}},
      {"security key check off by one", {0x29, {0x3A, 0x35, 0x0C, 0xF4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent twice, so that a bad frame is seen to be dropped both as a first copy and as a repeat.
    EXPECT_TRUE(Serve({c.frame, c.frame}).empty());
    now_ += 10s;
  }
  // The same frames with good checks are reported.
  EXPECT_EQ(Serve({{0x14, {0xA1, 0x6C, 0x60}}}).size(), 1u);
  // Six bytes are accepted because the length is only a minimum; the last two are not looked at.
  EXPECT_EQ(Serve({{0x29, {0x7F, 0x70, 0x8C, 0x73, 0xCA, 0x00}}}).size(), 1u);
}

TEST_F(RadioReceiverTest, MalformedSecurityAndCameraFramesAreDropped) {
  // Each frame is stopped at a different point: the key pair that gives 0xFE, the empty command
  // nibble, the two length checks and the unknown kind.
  EXPECT_TRUE(Serve({{0x29, {0x3A, 0x35, 0x0C, 0xF2}},   // event and complement differ by 0xFE
                     {0x14, {0x95, 0x06, 0x60}},         // no bit in the command's high nibble
                     {0x29, {0x3A, 0x35}},               // cut short
                     {0x14, {0x95}},
                     {0x42, {0x01, 0x02}}})              // unknown kind
                  .empty());
}

// 8-bit security remotes send in the X10 kind, with the security check
// bytes: address XOR 0x0F, key XOR 0xFF. They are security reports with
// the 8-bit address; only the exact check bytes make one.
TEST_F(RadioReceiverTest, EightBitSecurityRemotes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
    std::vector<std::string> reports;
  };
  // For address 0x02 the check byte 0x0D shares no bit with it, and neither do 0x42 and 0xBD, so
  // this frame would also pass as an X10 code. The row fails if the security check bytes are not
  // tried first.
  const Case cases[] = {
      {"SH624 key 0A", {0xE2, 0xED, 0x0A, 0xF5},
       {RadioReport('S', 0x0A, 'E', '2')}},
      {"address 02 is no X10 house M", {0x02, 0x0D, 0x42, 0xBD},
       {RadioReport('S', 0x42, '0', '2')}},
      {"key check byte off by one", {0xE2, 0xED, 0x0A, 0xF4}, {}},
      {"address check byte off by one", {0xE2, 0xEC, 0x0A, 0xF5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One copy is enough for a report here, whereas an X10 code would need a second.
    EXPECT_EQ(Serve({{0x20, c.frame}}), c.reports);
    now_ += 10s;
    receiver_.ServeRadioFrame(0x14, std::vector<std::uint8_t>{0x95, 0x60, 0x60}.data(), 3);  // forget the code
    host_.Take();
  }
}

TEST_F(RadioReceiverTest, UnwrittenSecurityReportsAreCountedAndNotRemembered) {
  // Without a host descriptor the write fails.
  PCT.hostFd.reset();
  const std::vector<std::uint8_t> sensor = {0x3A, 0x35, 0x0C, 0xF3};
  EXPECT_EQ(receiver_.ServeRadioFrame(0x29, sensor.data(), sensor.size()), kRadioReportNotWritten);
  // The clock has not moved, so had the first attempt been remembered, this copy would be dropped
  // as a repeat and give 0.
  EXPECT_EQ(receiver_.ServeRadioFrame(0x29, sensor.data(), sensor.size()), kRadioReportNotWritten);
  EXPECT_EQ(receiver_.HostWriteFailures(), 2);
}

}  // namespace
