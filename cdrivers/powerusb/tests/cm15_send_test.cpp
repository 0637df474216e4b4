/*
 * Runs the send routines against a ScriptedPort, which plays back prepared write and
 * acknowledgement results and records the writes, waits, pauses and exchanges. A powerline command
 * passes through an address stage and a function stage, and the second starts only once the first
 * is acknowledged; radio frames wait once and camera frames not at all. The tests compare the
 * recorded traffic, the returned status and the log lines. A port is replaced before each new
 * scenario, as its records and scripts would otherwise carry over.
 */
#include "cdrivers/powerusb/cm15_send.h"

#include <gtest/gtest.h>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/tests/scripted_port.h"

namespace {

using Bytes = ScriptedPort::Bytes;

// The monitor mode is a global that stops the send routines from writing, so it is cleared before
// and after every test; left at 1 it would silence the tests that follow.
class Cm15SendTest : public testing::Test {
 protected:
  Cm15SendTest() : host_(kCM15Profile) { PCT.monitorMode = 0; }
  ~Cm15SendTest() override { PCT.monitorMode = 0; }

  HostCapture host_;
  ScriptedPort port_;
};

// Selects which of the three send routines a row is passed to.
enum class Route { kPowerline, kRadio, kCamera };

TEST_F(Cm15SendTest, PacketsBecomeTheInterfacesReports) {
  struct Case {
    const char* name;
    Route route;
    HostPacket packet;
    std::vector<Bytes> writes;
    // Seconds given to each acknowledgement wait: 3 for an address or a radio frame, 5 for a
    // function, 9 for DIM and BRIGHT.
    std::vector<int> waits;
    int status;
  };
  // Powerline rows: 0x04 starts an address, 0x06 a function and 0x07 an extended code, which goes
  // out as one write without an address stage. The dim byte is (level << 3) | 6, so 10 gives 0x56
  // and 22 gives 0xB6; 22 is the highest level accepted, and 23 is refused with 3. A preset dim
  // carries its level in the upper half of the function byte instead, 0xAA for level 5. Refused
  // packets write nothing, and flag 0x20 ends the command after its address.
  const Case cases[] = {
      {"ON A1", Route::kPowerline, UnitPacket(UnitFields('2', '0', '0')), {{0x04, 0x66}, {0x06, 0x62}}, {3, 5}, 0},
      {"ON P16", Route::kPowerline, UnitPacket(UnitFields('2', 'F', 'F')), {{0x04, 0xCC}, {0x06, 0xC2}}, {3, 5}, 0},
      {"DIM A1 10", Route::kPowerline, UnitPacket(UnitFields('4', '0', '0', 0, 10)), {{0x04, 0x66}, {0x06, 0x64, 0x56}}, {3, 9}, 0},
      {"BRIGHT A1 22", Route::kPowerline, UnitPacket(UnitFields('5', '0', '0', 0, 22)), {{0x04, 0x66}, {0x06, 0x65, 0xB6}}, {3, 9}, 0},
      {"preset dim 0 level 5", Route::kPowerline, UnitPacket(UnitFields('A', '0', '0', 0, 5)), {{0x04, 0x66}, {0x06, 0xAA}}, {3, 5}, 0},
      {"preset dim 1 level 17", Route::kPowerline, UnitPacket(UnitFields('B', '0', '0', 0, 17)), {{0x04, 0x66}, {0x06, 0x8B}}, {3, 5}, 0},
      {"extended A1", Route::kPowerline, UnitPacket(WithParams(UnitFields('7', '0', '0'), 0x22, 0x31)), {{0x07, 0x67, 0x06, 0x22, 0x31}}, {5}, 0},
      {"address only", Route::kPowerline, UnitPacket(UnitFields('2', '0', '0', 0x20)), {{0x04, 0x66}}, {3}, 0},
      {"DIM level 23", Route::kPowerline, UnitPacket(UnitFields('4', '0', '0', 0, 23)), {}, {}, 3},
      // A level byte that is negative as a signed byte is no level either.
      {"DIM level 0x80", Route::kPowerline, UnitPacket(UnitFields('4', '0', '0', 0, 0x80)), {}, {}, 3},
      {"house G", Route::kPowerline, UnitPacket(UnitFields('2', 'G', '1')), {}, {}, 4},
      {"unit g", Route::kPowerline, UnitPacket(UnitFields('2', '0', 'g')), {}, {}, 4},
      {"function :", Route::kPowerline, UnitPacket(UnitFields(':', '0', '0')), {}, {}, 3},
      {"function G", Route::kPowerline, UnitPacket(UnitFields('G', '0', '0')), {}, {}, 3},
      {"radio ON B3", Route::kRadio, UnitPacket(UnitFields('2', '1', '2', 0x08)), {{0xEB, 0x20, 0x70, 0x8F, 0x08, 0xF7}}, {3}, 0},
      {"radio ON A9", Route::kRadio, UnitPacket(UnitFields('2', '0', '8', 0x08)), {{0xEB, 0x20, 0x64, 0x9B, 0x00, 0xFF}}, {3}, 0},
      {"radio All Lights On A", Route::kRadio, UnitPacket(UnitFields('1', '0', '0', 0x08)), {{0xEB, 0x20, 0x60, 0x9F, 0x90, 0x6F}}, {3}, 0},
      {"radio All Units Off A2", Route::kRadio, UnitPacket(UnitFields('0', '0', '1', 0x08)), {{0xEB, 0x20, 0x60, 0x9F, 0x80, 0x7F}}, {3}, 0},
      {"radio DIM A5", Route::kRadio, UnitPacket(UnitFields('4', '0', '4', 0x08)), {{0xEB, 0x20, 0x60, 0x9F, 0x98, 0x67}}, {3}, 0},
      {"radio BRIGHT A7", Route::kRadio, UnitPacket(UnitFields('5', '0', '6', 0x08)), {{0xEB, 0x20, 0x60, 0x9F, 0x88, 0x77}}, {3}, 0},
      {"radio DIM A9", Route::kRadio, UnitPacket(UnitFields('4', '0', '8', 0x08)), {{0xEB, 0x20, 0x60, 0x9F, 0x98, 0x67}}, {3}, 0},
      {"radio function G", Route::kRadio, UnitPacket(UnitFields('G', '0', '0', 0x08)), {}, {}, 3},
      {"radio house Q", Route::kRadio, UnitPacket(UnitFields('2', 'Q', '0', 0x08)), {}, {}, 4},
      {"camera A once", Route::kCamera, UnitPacket(UnitFields('0', '0', '0'), 'N'), {{0xEB, 0x14, 0x95, 0x60, 0x60}}, {}, 0},
      {"camera B three times", Route::kCamera, UnitPacket(UnitFields('C', '1', '0', 0, 3), 'N'),
       {{0xEB, 0x14, 0xA8, 0x63, 0x70}, {0xEB, 0x14, 0xA8, 0x63, 0x70}, {0xEB, 0x14, 0xA8, 0x63, 0x70}}, {}, 0},
      {"camera A ;", Route::kCamera, UnitPacket(UnitFields(';', '0', '0'), 'N'), {{0xEB, 0x14, 0xA0, 0x6B, 0x60}}, {}, 0},
      {"camera house g", Route::kCamera, UnitPacket(UnitFields('0', 'g', '0'), 'N'), {}, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedPort();
    // The send routines take the packet by a reference they may write through, while the rows are
    // const.
    HostPacket packet = c.packet;
    // No row expects -1, so a route that reached no send routine would show up as a failure.
    int status = -1;
    switch (c.route) {
      case Route::kPowerline: status = CM15Send(port_, packet); break;
      // Bytes 3 and 4 of a radio frame are complements, as are bytes 5 and 6: 0x70 and 0x8F add up
      // to 0xFF. ON for A9 turns 0x60 into 0x64, while DIM and BRIGHT leave the unit out, so A5
      // and A9 give the same DIM frame.
      case Route::kRadio: status = normWireless(port_, packet); break;
      // In the three camera frames the third byte is the sum of the last two plus 0xD5, modulo
      // 256: 0x60 + 0x60 + 0xD5 is 0x195, hence 0x95. The rows without a level go out once, level
      // 3 three times.
      case Route::kCamera: status = NinjaSend(port_, packet); break;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(port_.writes, c.writes);
    EXPECT_EQ(port_.waits, c.waits);
  }
}

// All three routines report success although nothing was sent, so the host cannot tell monitor
// mode from the status.
TEST_F(Cm15SendTest, MonitorModeWritesNothing) {
  PCT.monitorMode = 1;
  HostPacket on = UnitPacket(UnitFields('2', '0', '0'));
  HostPacket radio = UnitPacket(UnitFields('2', '0', '0', 0x08));
  HostPacket camera = UnitPacket(UnitFields('0', '0', '0'), 'N');
  EXPECT_EQ(CM15Send(port_, on), 0);
  EXPECT_EQ(normWireless(port_, radio), 0);
  EXPECT_EQ(NinjaSend(port_, camera), 0);
  EXPECT_TRUE(port_.writes.empty());
}

// In these scripts 0 is an acknowledgement and 6 a wait that ended without one. A stage makes five
// attempts with a pause of 2 seconds after each of the first four and 1 second after the last,
// then gives up with kSendNoAck. The DIM and command rows begin with 0 for the address, which
// makes 1 + 5 = 6 writes.
TEST_F(Cm15SendTest, UnansweredStagesAreTriedFiveTimes) {
  struct Case {
    const char* name;
    HostPacket packet;
    std::deque<int> acks;
    std::size_t writes;
    std::vector<int> pauses;
    const char* log;
  };
  const Case cases[] = {
      {"address", UnitPacket(UnitFields('2', '0', '0')), {6, 6, 6, 6, 6}, 5, {2, 2, 2, 2, 1},
       "CM15: No Address ack received after retries--attempting driver restart"},
      {"DIM", UnitPacket(UnitFields('4', '0', '0', 0, 3)), {0, 6, 6, 6, 6, 6}, 6, {2, 2, 2, 2, 1},
       "CM15: No DIM ack received after retries--attempting driver restart"},
      {"command", UnitPacket(UnitFields('3', '0', '0')), {0, 6, 6, 6, 6, 6}, 6, {2, 2, 2, 2, 1},
       "CM15: No CMD ack received after retries--attempting driver restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedPort();
    // Set after the port is replaced, since the assignment above discards any script.
    port_.ackResults = c.acks;
    HostPacket packet = c.packet;
    EXPECT_EQ(CM15Send(port_, packet), kSendNoAck);
    EXPECT_EQ(port_.writes.size(), c.writes);
    EXPECT_EQ(port_.pauses, c.pauses);
    const auto logs = host_.LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end());
  }
}

// The address takes three attempts (6, 6, 0) and the function two (6, 0), which gives five writes
// and three pauses. The function stage counts its attempts afresh.
TEST_F(Cm15SendTest, AnAttemptThatGetsItsAckEndsTheStage) {
  port_.ackResults = {6, 6, 0, 6, 0};
  HostPacket packet = UnitPacket(UnitFields('2', '0', '0'));
  EXPECT_EQ(CM15Send(port_, packet), 0);
  EXPECT_EQ(port_.writes, (std::vector<Bytes>{{0x04, 0x66}, {0x04, 0x66}, {0x04, 0x66}, {0x06, 0x62}, {0x06, 0x62}}));
  EXPECT_EQ(port_.pauses, (std::vector<int>{2, 2, 2}));
}

// An acknowledgement that comes after its wait ended (during the pause, or
// just after the fifth wait) is the stage's: the command is not written
// again, and the next stage follows.
TEST_F(Cm15SendTest, AnAttemptAnsweredAfterItsWaitIsNotMadeAgain) {
  // In the second row the address is acknowledged at once, then the function is written twice; the
  // second late check finds the answer, and the last 0 in acks is not used. In the third row the
  // late check after the fifth wait succeeds before any further pause, so four pauses are recorded
  // and not the closing one of 1 second.
  struct Case {
    const char* name;
    std::deque<int> acks;
    // One entry for each check for a late acknowledgement, made after a wait failed; 1 means that
    // it has come.
    std::deque<int> lateAcks;
    std::vector<Bytes> writes;
    std::vector<int> pauses;
  };
  const Case cases[] = {
      {"address answered in the pause", {6, 0}, {1}, {{0x04, 0x66}, {0x06, 0x62}}, {2}},
      {"function answered in the second pause", {0, 6, 6, 0}, {0, 1},
       {{0x04, 0x66}, {0x06, 0x62}, {0x06, 0x62}}, {2, 2}},
      {"address answered after the fifth wait", {6, 6, 6, 6, 6, 0}, {0, 0, 0, 0, 1},
       {{0x04, 0x66}, {0x04, 0x66}, {0x04, 0x66}, {0x04, 0x66}, {0x04, 0x66}, {0x06, 0x62}}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedPort();
    port_.ackResults = c.acks;
    port_.lateAcks = c.lateAcks;
    HostPacket packet = UnitPacket(UnitFields('2', '0', '0'));
    EXPECT_EQ(CM15Send(port_, packet), kSendDone);
    EXPECT_EQ(port_.writes, c.writes);
    EXPECT_EQ(port_.pauses, c.pauses);
    // Address and function are exchanges of their own.
    EXPECT_EQ(port_.exchanges, 2);
  }
}

TEST_F(Cm15SendTest, WriteFailures) {
  // Address stage: ends at once with the write's result, nothing awaited,
  // no further attempt.
  port_.writeResults = {4};
  HostPacket on = UnitPacket(UnitFields('2', '0', '0'));
  EXPECT_EQ(CM15Send(port_, on), 4);
  EXPECT_TRUE(port_.waits.empty());
  EXPECT_TRUE(port_.pauses.empty());
  // Function stage: the same.
  port_ = ScriptedPort();
  // The address write succeeds and the function write fails, so the only wait is the 3 seconds of
  // the address.
  port_.writeResults = {0, 4};
  HostPacket dim = UnitPacket(UnitFields('4', '0', '0', 0, 1));
  EXPECT_EQ(CM15Send(port_, dim), 4);
  EXPECT_EQ(port_.waits, (std::vector<int>{3}));
  // A radio frame that was not written is not waited for.
  port_ = ScriptedPort();
  port_.writeResults = {4};
  HostPacket radio = UnitPacket(UnitFields('2', '0', '0', 0x08));
  EXPECT_EQ(normWireless(port_, radio), 4);
  EXPECT_TRUE(port_.waits.empty());
  // Covers all three parts of the test: each powerline failure logs one line naming its stage, the
  // radio failure none.
  EXPECT_EQ(host_.LogTexts(), (std::vector<std::string>{"CM15: Write error at send address: 4",
                                                       "CM15: Write error at send Dim cmd: 4"}));
}

// Firmware 'a' is cleared with one write of 35 bytes, 'b' with two of 19 bytes and a pause of 3
// seconds. With 0 nothing is written, yet the closing log line still appears.
TEST_F(Cm15SendTest, ClearInterfaceByFirmware) {
  struct Case {
    char firmware;
    std::vector<std::size_t> sizes;
    std::vector<int> pauses;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {'a', {35}, {}, {"CM15: Finally finished with the Clear Interface function"}},
      {'b', {19, 19}, {3}, {"CM15: Finally finished with the Clear Interface function"}},
      {0, {}, {}, {"CM15: Cannot determine firmware version of this CM15",
                   "CM15: Finally finished with the Clear Interface function"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    port_ = ScriptedPort();
    ClearInterface(port_, c.firmware);
    std::vector<std::size_t> sizes;
    // The lengths alone are compared, not the bytes.
    for (const Bytes& w : port_.writes) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(port_.pauses, c.pauses);
    EXPECT_EQ(host_.LogTexts(), c.logs);
  }
}

// The first character of each body is the count of hexadecimal characters, two to a written byte.
// A count of 5 is used as 4 and gives two bytes; 0x7F is cut to the four characters present.
TEST_F(Cm15SendTest, RawDataTakesNoMoreThanThePacketHolds) {
  struct Case { std::string body; Bytes written; };
  // The count stands in a literal of its own so that the digits after it do not join its escape.
  // The zero count needs an explicit length, because a string built from a plain literal would end
  // at the zero.
  const Case cases[] = {
      {"\x06" "8B0A1F", {0x8B, 0x0A, 0x1F}},
      {"\x05" "8B0A1F", {0x8B, 0x0A}},      // an odd count drops the last character
      {"\x7F" "0102", {0x01, 0x02}},         // a count beyond the packet is cut to it
      {std::string("\x00", 1) + "0102", {}},  // nothing to write
  };
  for (const Case& c : cases) {
    port_ = ScriptedPort();
    SendRaw(port_, Ccm('X', c.body));
    // An empty row expects no write at all, not a write of zero bytes.
    EXPECT_EQ(port_.writes, c.written.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.written});
  }
}

TEST_F(Cm15SendTest, ClockAnswer) {
  SetClock(port_);
  EXPECT_EQ(port_.writes, (std::vector<Bytes>{{0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00}}));
  port_.writeResults = {4};
  SetClock(port_);
  // The list covers both calls, so the successful answer logged nothing.
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM15: Something wrong with the SetClock function"});
}

}  // namespace
