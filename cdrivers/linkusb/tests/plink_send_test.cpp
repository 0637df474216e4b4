/*
 * Sends host packets through PlinkSend, PlinkSendRaw and PlinkPing and checks the reports that
 * arrive at a scripted port. An ordinary command becomes an address report, a pause and a command
 * report; an extended code becomes two reports with no pause. The port's script decides which
 * write fails, and LogTexts shows what the host is told. Monitor mode and the ping count are
 * globals, so the fixture sets both before each test.
 */
#include "cdrivers/linkusb/plink_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/linkusb/plink_profile.h"
#include "cdrivers/linkusb/tests/scripted_plink_port.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using namespace std::chrono_literals;

// A host command for a PowerLinc unit.
HostPacket PlinkPacket(char command, char house, char unit, std::uint8_t flags = 0, std::uint8_t level = 0,
                       std::uint8_t p1 = 0, std::uint8_t p2 = 0) {
  return UnitPacket(WithInterface(WithParams(UnitFields(command, house, unit, flags, level), p1, p2), 'P', 'x'));
}

// Log texts other than the hex dumps of debug mode (they end in "@" and a
// time stamp).
std::vector<std::string> LogTexts(HostCapture& host) {
  std::vector<std::string> texts;
  for (const auto& [level, text] : host.Logs()) {
    // Debug mode adds dumps with time stamps that no test could predict, so they are left out by
    // their " @".
    if (text.find(" @") == std::string::npos) texts.push_back(text);
  }
  return texts;
}

// 26 sixtieths of a second, between an address and its command.
constexpr std::chrono::milliseconds kGap{433};

class PlinkSendTest : public testing::Test {
 protected:
  // A full ping count is needed at the start, since the ping test counts how many pings go out
  // before the interface is reported mute.
  PlinkSendTest() : host_(kPlinkProduct2.profile) {
    PCT.monitorMode = 0;
    PCT.pingCount = kPlinkPingCountStart;
  }
  // Monitor mode suppresses writes, so leaving it on would silence the tests that follow.
  ~PlinkSendTest() override { PCT.monitorMode = 0; }

  HostCapture host_;
  ScriptedPlinkPort port_;
};

TEST_F(PlinkSendTest, PacketsBecomeTheInterfacesReports) {
  const PlinkReport addressA1 = {0x00, 'A', 'A'};
  struct Case {
    const char* name;
    HostPacket packet;
    std::vector<PlinkReport> writes;
    std::vector<std::chrono::milliseconds> pauses;
    int status;
  };
  // Flag 0x20 asks for the address alone, with neither pause nor command. A dim or bright level
  // travels as the fourth byte. House-wide functions skip the address but still pause once. Status
  // 4 means a bad house or unit, status 3 an unknown function, and in both cases nothing may have
  // been written, not even the address.
  const Case cases[] = {
      {"ON A1", PlinkPacket('2', '0', '0'), {addressA1, {0x00, 'A', 'c'}}, {kGap}, 0},
      {"OFF P16", PlinkPacket('3', 'F', 'F'), {{0x00, 'P', 'P'}, {0x00, 'P', 'k'}}, {kGap}, 0},
      {"DIM A1 level 5", PlinkPacket('4', '0', '0', 0, 5), {addressA1, {0x00, 'A', 'o', 5}}, {kGap}, 0},
      {"BRIGHT K10", PlinkPacket('5', 'A', '9', 0, 2), {{0x00, 'K', 'J'}, {0x00, 'K', 'g', 2}}, {kGap}, 0},
      {"status request A1", PlinkPacket('F', '0', '0'), {addressA1, {0x00, 'A', 'j'}}, {kGap}, 0},
      {"preset dim A", PlinkPacket('A', '0', '0', 0, 7), {addressA1, {0x00, 'A', 'd', 7}}, {kGap}, 0},
      {"preset dim B", PlinkPacket('B', '0', '0', 0, 7), {addressA1, {0x00, 'A', 'l', 7}}, {kGap}, 0},
      // House-wide functions send no address, and the unit is not read.
      {"All Units Off B", PlinkPacket('0', '1', 0), {{0x00, 'B', 'm'}}, {kGap}, 0},
      {"Hail Acknowledge A", PlinkPacket('9', '0', '0'), {{0x00, 'A', 'f'}}, {kGap}, 0},
      {"address only A1", PlinkPacket('2', '0', '0', 0x20), {addressA1}, {}, 0},
      {"extended A1", PlinkPacket('7', '0', '0', 0, 0, 0x22, 0x31),
       {{0x10, 0xE6, 0x96, 0xA9, 0xA5, 0x65, 0x65, 0x69}, {0x10, 0x58}}, {}, 0},
      {"empty address", PlinkPacket('2', 0, 0), {}, {}, 4},
      {"house G", PlinkPacket('2', 'G', '0'), {}, {}, 4},
      {"unit g", PlinkPacket('2', '0', 'g'), {}, {}, 4},
      {"address only, unit g", PlinkPacket('0', '0', 'g', 0x20), {}, {}, 4},
      {"extended, unit Z", PlinkPacket('7', '0', 'Z'), {}, {}, 4},
      {"function :", PlinkPacket(':', '0', '0'), {}, {}, 3},
      {"function lower-case a", PlinkPacket('a', '0', '0'), {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh port drops the reports and pauses of the case before.
    port_ = ScriptedPlinkPort();
    // PlinkSend takes a packet it may change, so it gets a copy and the table stays as it is.
    HostPacket packet = c.packet;
    EXPECT_EQ(PlinkSend(port_, packet), c.status);
    EXPECT_EQ(port_.writes, c.writes);
    EXPECT_EQ(port_.pauses, c.pauses);
  }
}

TEST_F(PlinkSendTest, AFailedWriteIsTheCommandsStatus) {
  struct Case {
    const char* name;
    HostPacket packet;
    std::deque<int> writeResults;
    std::size_t written;
    std::vector<std::string> logs;
  };
  // A script of 0, 4 lets the first write through and fails the second, so one report is recorded.
  // The address-only case fails with the same status but logs nothing.
  const Case cases[] = {
      {"address of ON", PlinkPacket('2', '0', '0'), {4}, 0, {"PlinkCU: Error sending address"}},
      {"command of ON", PlinkPacket('2', '0', '0'), {0, 4}, 1, {"PlinkCU: Error on transmit of command"}},
      {"address only", PlinkPacket('2', '0', '0', 0x20), {4}, 0, {}},
      {"extended, first part", PlinkPacket('7', '0', '0'), {4}, 0, {"PlinkCU: Error on transmit of extended command"}},
      {"extended, second part", PlinkPacket('7', '0', '0'), {0, 4}, 1,
       {"PlinkCU: Error on transmit of extended command (2)"}},
  };
  PCT.debugMode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = ScriptedPlinkPort();
    port_.writeResults = c.writeResults;
    HostPacket packet = c.packet;
    EXPECT_EQ(PlinkSend(port_, packet), 4);
    EXPECT_EQ(port_.writes.size(), c.written);
    EXPECT_EQ(LogTexts(host_), c.logs);
  }
}

TEST_F(PlinkSendTest, MonitorModeWritesNothing) {
  PCT.monitorMode = 1;
  // One packet of each path is tried: address and command, house-wide, address only and extended.
  // Each must still answer 0, as if it had been sent.
  for (const HostPacket& packet : {PlinkPacket('2', '0', '0'), PlinkPacket('0', '1', '0'), PlinkPacket('2', '0', '0', 0x20),
                                   PlinkPacket('7', '0', '0', 0, 0, 0x22, 0x31)}) {
    HostPacket sent = packet;
    EXPECT_EQ(PlinkSend(port_, sent), 0);
  }
  EXPECT_TRUE(port_.writes.empty());
  EXPECT_TRUE(port_.pauses.empty());
}

TEST_F(PlinkSendTest, RawDataIsOneReport) {
  // The first byte is the count, the rest the data: 0x03 sends three bytes.
  PlinkSendRaw(port_, Ccm('X', "\x03\x20\x08\x01"));
  // Only the low four bits count; a count past the packet reads no further.
  PlinkSendRaw(port_, Ccm('X', "\x12\x20\x08\x01"));
  // 0x0F asks for 15 bytes but the packet holds two, so two are sent.
  PlinkSendRaw(port_, Ccm('X', "\x0F\x20\x08"));
  EXPECT_EQ(port_.writes, (std::vector<PlinkReport>{{0x20, 0x08, 0x01}, {0x20, 0x08}, {0x20, 0x08}}));
  port_.writes.clear();
  // Nine bytes do not fit the eight of a report. The data is refused whole, not cut to fit.
  PlinkSendRaw(port_, Ccm('X', "\x09" "123456789"));
  EXPECT_TRUE(port_.writes.empty());
  EXPECT_EQ(LogTexts(host_), std::vector<std::string>{"PlinkCU: Raw data longer than one report, not sent"});
}

TEST_F(PlinkSendTest, SilentPeriodsPingThenReportTheInterfaceMute) {
  // Five pings go out without an answer. The sixth call logs the silence in place of writing and
  // restores the count, which is why the seventh writes again and can meet the scripted failure.
  for (int i = 0; i < 5; ++i) PlinkPing(port_);
  EXPECT_EQ(port_.writes, std::vector<PlinkReport>(5, PlinkReport{0x20, 0x08}));
  EXPECT_TRUE(LogTexts(host_).empty());
  PlinkPing(port_);
  EXPECT_EQ(port_.writes.size(), 5u);
  EXPECT_EQ(LogTexts(host_), std::vector<std::string>{"PlinkCU: The PowerLinc is not responding"});
  EXPECT_EQ(PCT.pingCount, kPlinkPingCountStart);
  port_.writeResults = {4};
  PlinkPing(port_);
  EXPECT_EQ(LogTexts(host_), std::vector<std::string>{"PlinkCU: Error Pinging the PowerLinc"});
}

}  // namespace
