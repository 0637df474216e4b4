/*
 * Feeds raw reports to the receiver and compares the log texts and packets that reach the captured
 * host side with the expected ones. Receive passes one report in and Written drains what came out
 * since the last call, so a check sees just the reports before it. The receiver takes its time
 * from the fixture's now_, which moves only when a test advances it.
 */
#include "cdrivers/radiousb/cm19_receive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class Cm19ReceiveTest : public testing::Test {
 protected:
  Cm19ReceiveTest() : host_(kCM19Profile), receiver_([this] { return now_; }) { PCT.debugMode = 1; }

  void Receive(const Bytes& report) { receiver_.CM19InputService(report.data(), report.size()); }

  // Packets written to the host since the last call: log texts as they
  // stand, other packets as "packet:" and their bytes.
  std::vector<std::string> Written() {
    const std::string bytes = host_.Take();
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
      // The length byte counts the whole packet, so an 'L' packet of length 10 holds 7 characters
      // of text, starting at offset 3.
      const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
      // A truncated packet ends the parse, and so does a length under 2: with 0 the loop would
      // never advance.
      if (length < 2 || at + length > bytes.size()) break;
      out.push_back(bytes[at] == 'L' ? bytes.substr(at + 3, length - 3) : "packet:" + bytes.substr(at, length));
      at += length;
    }
    return out;
  }

  HostCapture host_;
  cRepeatWindow::Clock::time_point now_{};
  cCM19Receiver receiver_;
};

TEST_F(Cm19ReceiveTest, ReportsOtherThanRadioFrames) {
  struct Case {
    const char* name;
    bool pingSent;
    Bytes report;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"the ping's reply", true, {0x00}, {}},
      {"0x00 without a ping", false, {0x00}, {"CM19: Got error response for command to CM19"}},
      {"acknowledgement", false, {0xFF}, {"CM19: Got an ACK"}},
      {"unknown kind", false, {0x42, 0x01}, {"CM19: Unknown RF packet type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one receiver: the 0x00 of the second row is an error only because the first
    // row's reply cleared the pending ping.
    if (c.pingSent) receiver_.PingSent();
    Receive(c.report);
    EXPECT_EQ(Written(), c.written);
    EXPECT_FALSE(receiver_.PingPending());
  }
}

TEST_F(Cm19ReceiveTest, RadioFramesGoThroughTheSharedParsers) {
  // Both byte pairs are complements: 0x60 ^ 0x9F and 0x00 ^ 0xFF give 0xFF.
  const Bytes a1On = {0x20, 0x60, 0x9F, 0x00, 0xFF};
  Receive(a1On);
  EXPECT_EQ(Written(), std::vector<std::string>{"CM19: NOT A DUPE"});
  now_ += 100ms;
  Receive(a1On);
  // Reported on its second copy, without a hex dump of the report.
  const std::string report = testsupport::EncodeCReport(WithInterface(UnitFields('2', '0', '0', 0x88, 1), 'M', 'w'), "Ss");
  EXPECT_EQ(Written(), (std::vector<std::string>{"CM19: IS A DUPE", "packet:" + report}));
  now_ += 100ms;
  Receive(a1On);
  EXPECT_EQ(Written(), std::vector<std::string>{"CM19: IS A DUPE"});

  // Unlike the X10 frame, this one is reported on its first copy. Its address pair XORs to 0x0F
  // (0x3A ^ 0x35).
  Receive({0x29, 0x3A, 0x35, 0x0C, 0xF3});
  const std::string security = testsupport::EncodeCReport(WithInterface(UnitFields(0x0C, '3', 'A', 0x88, 1), 'S', 'w'), "Ss");
  EXPECT_EQ(Written(), (std::vector<std::string>{"CM19: NOT A DUPE", "packet:" + security}));

  Receive({0x14, 0x95, 0x60, 0x60});
  const auto camera = Written();
  ASSERT_EQ(camera.size(), 3u);
  // The 17 characters are the 7 of "packet:" and the first 10 bytes of the packet; what follows is
  // not compared.
  EXPECT_EQ(camera[2].substr(0, 17), std::string("packet:N\x10" "a0Nc\x88" "0\x60" "0\0", 18).substr(0, 17));

  Receive({0x14, 0x95, 0x05, 0x60});
  EXPECT_EQ(Written(), std::vector<std::string>{"CM19: Improperly formed Ninja command"});
  Receive({0x20, 0x60});
  EXPECT_EQ(Written(), std::vector<std::string>{"CM19: Radio frame too short, dropped"});
}

}  // namespace
