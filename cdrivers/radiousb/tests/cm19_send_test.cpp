/*
 * Checks how host packets turn into frames, waits and status codes, using a scripted port in place
 * of a transceiver. The send functions get the port as an argument, and the tests then read its
 * recorded writes and waits. The script decides which write fails, which shows where a command of
 * several frames stops. Monitor mode lives in the global PCT, so the fixture clears it around each
 * test.
 */
#include "cdrivers/radiousb/cm19_send.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every frame written and every wait; answers writes from a script
// (written, once the script runs out).
class ScriptedCm19Port : public iCM19Port {
 public:
  // A failed write is left out of writes, so that list holds only the frames that got through,
  // while the script entry is used up either way.
  int WriteCM19(std::span<const std::uint8_t> bytes) override {
    int result = 0;
    if (!writeResults.empty()) {
      result = writeResults.front();
      writeResults.pop_front();
    }
    if (result == 0) writes.emplace_back(bytes.begin(), bytes.end());
    return result;
  }
  // Returns at once and notes the seconds asked for, so the tests spend no real time waiting.
  void WaitForAck(int seconds) override { waits.push_back(seconds); }

  std::deque<int> writeResults;
  std::vector<Bytes> writes;
  std::vector<int> waits;
};

// A host command for a radio unit.
HostPacket RadioPacket(char command, char house, char unit, std::uint8_t level = 0, char header = 'X') {
  return UnitPacket(WithInterface(UnitFields(command, house, unit, kFlagWireless, level), 'M', 'w'), header);
}

class Cm19SendTest : public testing::Test {
 protected:
  Cm19SendTest() : host_(kCM19Profile) { PCT.monitorMode = 0; }
  // A test that switches monitor mode on must not leave it on for the tests after it, even when an
  // ASSERT ends it early.
  ~Cm19SendTest() override { PCT.monitorMode = 0; }

  // Header 'N' marks a camera-mount packet, which has its own send function; other headers take
  // the radio path.
  int Send(HostPacket packet) {
    return packet[kHostHeader] == 'N' ? NinjaSend(port_, packet) : CM19Send(port_, packet);
  }

  HostCapture host_;
  ScriptedCm19Port port_;
};

TEST_F(Cm19SendTest, PacketsBecomeRadioFrames) {
  const Bytes dimStep = {0x20, 0x60, 0x9F, 0x98, 0x67};
  struct Case {
    const char* name;
    HostPacket packet;
    std::vector<Bytes> writes;
    int status;
  };
  // House and unit are hex digits counted from 0, so '1' and '2' mean B3 and 'F' and 'F' mean P16.
  // Dimming first sends the unit's ON and then one step per level: DIM A1 3 makes 1 + 3 = 4
  // frames. The step carries the house but not the unit, which is why BRIGHT A9 selects with 0x64
  // and steps with 0x60. A bad house or unit gives status 4, a bad function 3, and a valid
  // function without a radio form gives 0 with nothing written.
  const Case cases[] = {
      {"ON B3", RadioPacket('2', '1', '2'), {{0x20, 0x70, 0x8F, 0x08, 0xF7}}, 0},
      {"OFF A9", RadioPacket('3', '0', '8'), {{0x20, 0x64, 0x9B, 0x20, 0xDF}}, 0},
      {"ON P16", RadioPacket('2', 'F', 'F'), {{0x20, 0x34, 0xCB, 0x58, 0xA7}}, 0},
      {"DIM A1 3", RadioPacket('4', '0', '0', 3), {{0x20, 0x60, 0x9F, 0x00, 0xFF}, dimStep, dimStep, dimStep}, 0},
      {"BRIGHT A9 1", RadioPacket('5', '0', '8', 1),
       {{0x20, 0x64, 0x9B, 0x00, 0xFF}, {0x20, 0x60, 0x9F, 0x88, 0x77}}, 0},
      {"DIM level 0", RadioPacket('4', '0', '0', 0), {{0x20, 0x60, 0x9F, 0x00, 0xFF}}, 0},
      // A level byte negative as a signed number gives no steps.
      {"DIM level 0x80", RadioPacket('4', '0', '0', 0x80), {{0x20, 0x60, 0x9F, 0x00, 0xFF}}, 0},
      {"All Lights On A", RadioPacket('1', '0', '5'), {{0x20, 0x60, 0x9F, 0x90, 0x6F}}, 0},
      {"All Units Off A9", RadioPacket('0', '0', '8'), {{0x20, 0x60, 0x9F, 0x80, 0x7F}}, 0},
      {"All Lights Off: not a radio function", RadioPacket('6', '0', '0'), {}, 0},
      {"status request: not a radio function", RadioPacket('F', '0', '0'), {}, 0},
      {"house G", RadioPacket('2', 'G', '0'), {}, 4},
      {"unit lower-case", RadioPacket('2', '0', 'a'), {}, 4},
      {"function :", RadioPacket(':', '0', '0'), {}, 3},
      {"camera mount house A", RadioPacket('0', '0', '0', 0, 'N'), {{0x14, 0x95, 0x60, 0x60}}, 0},
      {"camera mount twice", RadioPacket('3', '1', '0', 2, 'N'), {{0x14, 0xA8, 0x63, 0x70}, {0x14, 0xA8, 0x63, 0x70}}, 0},
      {"camera mount house Z", RadioPacket('0', 'Z', '0', 0, 'N'), {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh port for each row, so frames and waits of the row before are not counted again.
    port_ = ScriptedCm19Port();
    EXPECT_EQ(Send(c.packet), c.status);
    EXPECT_EQ(port_.writes, c.writes);
    // Every frame written is followed by one wait: 1 second for radio
    // commands, 2 for the camera mount.
    EXPECT_EQ(port_.waits, std::vector<int>(c.writes.size(), c.packet[kHostHeader] == 'N' ? 2 : 1));
  }
}

TEST_F(Cm19SendTest, AFailedWriteIsTheCommandsStatus) {
  // The frame that fails, counted from 0: the frames before it are written.
  struct Case {
    const char* name;
    HostPacket packet;
    std::size_t failing;
  };
  const Case cases[] = {
      {"ON", RadioPacket('2', '0', '0'), 0},
      {"All Lights On", RadioPacket('1', '0', '0'), 0},
      {"DIM: the selecting ON", RadioPacket('4', '0', '0', 3), 0},
      {"DIM: the second step", RadioPacket('4', '0', '0', 3), 2},
      {"camera mount: the first of three", RadioPacket('0', '0', '0', 3, 'N'), 0},
      {"camera mount: the last of three", RadioPacket('0', '0', '0', 3, 'N'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedCm19Port();
    // The script is `failing` successes and then one failure: 2 gives {0, 0, 4}, so for DIM the ON
    // and the first step go out and the second step fails.
    port_.writeResults = std::deque<int>(c.failing, 0);
    port_.writeResults.push_back(4);
    EXPECT_EQ(Send(c.packet), 4);
    EXPECT_EQ(port_.writes.size(), c.failing);
    // Nothing is awaited for a frame that never left, nor sent after it.
    EXPECT_EQ(port_.waits.size(), c.failing);
    // An empty script shows that the failing write was really tried. A further write would then
    // succeed and appear in writes, which the size check above would catch.
    EXPECT_TRUE(port_.writeResults.empty());
  }
}

TEST_F(Cm19SendTest, MonitorModeWritesNothingAndSucceeds) {
  PCT.monitorMode = 1;
  for (const HostPacket& packet : {RadioPacket('2', '0', '0'), RadioPacket('4', '0', '0', 5),
                                   RadioPacket('1', '0', '0'), RadioPacket('0', '0', '0', 2, 'N')}) {
    port_ = ScriptedCm19Port();
    // A write that was tried would return 4, so the status of 0 below shows that the command never
    // reached the port. DIM with level 5 would otherwise need six writes.
    port_.writeResults = {4, 4, 4, 4, 4, 4};
    EXPECT_EQ(Send(packet), 0);
    EXPECT_TRUE(port_.writes.empty());
    EXPECT_TRUE(port_.waits.empty());
  }
  ClearInterface(port_);
  SendRaw(port_, Ccm('X', "\x04" "8B0A"));
  EXPECT_TRUE(port_.writes.empty());
}

TEST_F(Cm19SendTest, RawDataIsWrittenAsBytes) {
  struct Case {
    const char* name;
    std::string body;
    Bytes written;
  };
  // The first byte of the body counts hex characters, and two of them make one byte. 5 characters
  // give 2 whole bytes, and 0x12 & 0x0F = 2 gives one.
  const Case cases[] = {
      {"two bytes", std::string("\x04") + "8B0A", {0x8B, 0x0A}},
      {"odd count drops the last character", std::string("\x05") + "8B0A1", {0x8B, 0x0A}},
      {"only the low four bits count", std::string("\x12") + "8B0A", {0x8B}},
      // A count beyond the packet reads no further than its last byte.
      {"count past the packet", std::string("\x0F") + "8B", {0x8B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedCm19Port();
    SendRaw(port_, Ccm('X', c.body));
    // The size is asserted first because the next line indexes writes[0].
    ASSERT_EQ(port_.writes.size(), 1u);
    EXPECT_EQ(port_.writes[0], c.written);
  }
}

TEST_F(Cm19SendTest, ClearInterfaceWritesTheClearFrame) {
  ClearInterface(port_);
  ASSERT_EQ(port_.writes.size(), 1u);
  EXPECT_EQ(port_.writes[0], (Bytes{0x9B, 0, 0, 0, 0, 0x40, 0x60, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The second call fails. The log is read once for both calls, so it shows the opening line twice
  // and the failure line once, after the second.
  port_.writeResults = {4};
  ClearInterface(port_);
  EXPECT_EQ(host_.LogTexts(), (std::vector<std::string>{"CM19: Clearing Memory in the CM19", "CM19: Clearing Memory in the CM19",
                                             "CM19: Something wrong with the ClearInterface function"}));
}

}  // namespace
