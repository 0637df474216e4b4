// What the driver does with the controller's frames: level reports, the
// node table, callbacks that answer held commands, wake-up answers,
// discovery, add and remove modes, and frames that are short or lie about
// their length.
#include "cdrivers/meshline/zw_reports.h"

#include <gtest/gtest.h>

#include "cdrivers/meshline/tests/mesh_fixture.h"
#include "cdrivers/meshline/tests/node_commands.h"

namespace {

using namespace zw;
using namespace zwtest;

class ZWReportsTest : public MeshFixture {};

TEST_F(ZWReportsTest, LevelReportsByCommandClass) {
  struct Case {
    const char* name;
    std::string frame;
    std::string host;  // empty: nothing reaches the host
  };
  const Case cases[] = {
      {"basic report 99", "01 09 00 04 00 05 03 20 03 63", Report('4', 5, 99)},
      {"basic set 0", "01 09 00 04 00 06 03 20 01 00", Report('3', 6, 0)},
      {"binary switch on", "01 09 00 04 00 07 03 25 03 FF", Report('2', 7, 255)},
      {"binary switch off", "01 09 00 04 00 07 03 25 03 00", Report('3', 7, 0)},
      {"multilevel report", "01 09 00 04 00 08 03 26 03 32", Report('4', 8, 50)},
      {"multilevel other", "01 09 00 04 00 08 03 26 01 10", ""},
      {"switch all on", "01 08 00 04 00 03 02 27 04", Report('4', 3, 99)},
      {"switch all off", "01 08 00 04 00 03 02 27 05", Report('3', 3, 0)},
      {"binary sensor", "01 09 00 04 00 0A 03 30 03 FF", Report('2', 10, 255)},
      {"alarm report", "01 0A 00 04 00 0B 04 71 05 01 01", Report('2', 11, 255)},
      {"basic get", "01 08 00 04 00 05 02 20 02", ""},
      {"last node", "01 09 00 04 00 E8 03 20 03 10", Report('4', 232, 16)},
      {"node above 232", "01 09 00 04 00 F0 03 20 03 10", ""},
      {"node 0", "01 09 00 04 00 00 03 20 03 10", ""},
      {"unknown class", "01 09 00 04 00 05 03 99 03 10", ""},
  };
  for (const Case& c : cases) {
    FromController(c.frame);
    EXPECT_EQ(HostPackets(), c.host) << c.name;
  }
}

TEST_F(ZWReportsTest, SameLevelAgainIsNotReported) {
  FromController("01 09 00 04 00 05 03 20 03 63");
  EXPECT_EQ(HostPackets(), Report('4', 5, 99));
  FromController("01 09 00 04 00 05 03 20 03 63");
  EXPECT_EQ(HostPackets(), "");
  EXPECT_TRUE(HasLog(Logs(), "Unit status received same as last."));
}

TEST_F(ZWReportsTest, NodeNumbersOutsideTheNetworkAreRefusedWithALine) {
  FromController("01 09 00 04 00 F0 03 20 03 10");
  FromController("01 08 00 04 00 00 02 84 07");
  const auto logs = Logs();
  EXPECT_TRUE(HasLog(logs, "NODE ID received greater than 232"));
  EXPECT_TRUE(HasLog(logs, "NODE ID 0 received, frame dropped."));
  EXPECT_EQ(controller_.Sent(), "06 06");  // both frames acknowledged, nothing sent
}

TEST_F(ZWReportsTest, ShortOrLyingFramesAreDroppedWithALine) {
  struct Case {
    const char* name;
    std::string frame;
    std::string log;
  };
  const Case cases[] = {
      {"no function", "01 02 00", "Short controller frame dropped (4 bytes)."},
      {"command without its class", "01 06 00 04 00 05 03", "Short application command frame dropped (8 bytes)."},
      {"command longer than its frame", "01 09 00 04 00 05 09 20 03 63",
       "Application command of 9 bytes does not fit its frame, dropped."},
      {"level report without a value", "01 08 00 04 00 05 02 20 03", ""},
      {"callback without status", "01 04 00 13 05", "Short transmission callback frame dropped (6 bytes)."},
      {"node list shorter than it says", "01 0A 01 02 05 00 1D FF FF FF FF",
       "Short init data frame dropped (12 bytes)."},
  };
  for (const Case& c : cases) {
    FromController(c.frame);
    EXPECT_EQ(HostPackets(), "") << c.name;
    const auto logs = Logs();
    if (!c.log.empty()) {
      EXPECT_TRUE(HasLog(logs, c.log)) << c.name;
    }
    EXPECT_TRUE(table_.NextKnownAfter(0) == 0) << c.name;
  }
}

TEST_F(ZWReportsTest, WakeUpNotificationIsAnsweredAtOnce) {
  controller_.Answer("06");  // the ACK of the answer, ready before it is sent
  FromController("01 08 00 04 00 0C 02 84 07");
  EXPECT_EQ(controller_.Sent(), "06 01 09 00 13 0C 02 84 08 05 00 62");
  EXPECT_NE(table_[12][cNodeTable::kFlagsByte] & cNodeTable::kListening, 0);
}

// Frames whose handling asks something of the controller (a wake-up
// answer, a node's status, the end of add or remove mode, the next node of
// a discovery) send it; the others write nothing but their ACK.
TEST_F(ZWReportsTest, OnlyFramesThatAskTheControllerSomethingWriteToIt) {
  struct Case {
    const char* name;
    std::string frame;  // SOF to the last data byte
    bool writes;
  };
  const Case cases[] = {
      {"basic report", "01 09 00 04 00 14 03 20 03 41", false},
      {"binary switch report", "01 09 00 04 00 07 03 25 03 FF", false},
      {"alarm report", "01 0A 00 04 00 0B 04 71 05 01 01", false},
      {"wake-up, not a notification", "01 08 00 04 00 0C 02 84 06", false},
      {"short application command", "01 04 00 04 00", false},
      {"transmission callback", "01 05 00 13 01 00", false},
      {"send data response", "01 04 01 13 01", false},
      {"wake-up notification", "01 08 00 04 00 0C 02 84 07", true},
      {"node information", "01 0A 00 49 84 05 04 04 10 01", true},
      {"add node done", "01 07 00 4A 01 06 0E 00", true},
      {"remove node failed", "01 07 00 4B 01 07 00 00", true},
      {"protocol information", "01 0A 01 41 D3 1C 00 04 10 01", true},
  };
  state_.gettingNODEparms = true;
  table_.Add(3);
  for (const Case& c : cases) {
    const auto frame = Frame(c.frame);
    // The ACK of a frame the driver sends is there at once; the response
    // of a request is there too, so that the next request need not wait.
    if (c.writes) controller_.Answer("06");
    network_.parseZWMsg(frame);
    const std::string sent = controller_.Sent();
    if (c.writes) {
      EXPECT_NE(sent, "") << c.name;
    } else {
      EXPECT_EQ(sent, "") << c.name;
    }
  }
}

TEST_F(ZWReportsTest, DiscoveryWalksTheNodeList) {
  controller_.Answer("06");
  // Node list: bits 0 and 2 of the first byte (nodes 1 and 3).
  std::string initData = "01 25 01 02 05 00 1D 05";
  for (int i = 0; i < 28; ++i) initData += " 00";
  initData += " 03 01";
  FromController(initData);
  EXPECT_TRUE(state_.gettingNODEparms);
  EXPECT_EQ(controller_.Sent(), "06 " + AsHex(Frame("01 04 00 41 01")));

  controller_.Answer("06");
  FromController("01 0A 01 41 D3 9C 00 04 10 01 00");  // node 1: routing slave, binary switch, listening
  EXPECT_EQ(controller_.Sent(), "06 " + AsHex(Frame("01 04 00 41 03")));
  FromController("01 0A 01 41 53 1C 00 02 02 01 00");  // node 3: static controller
  EXPECT_EQ(controller_.Sent(), "06");
  EXPECT_FALSE(state_.gettingNODEparms);

  const auto logs = Logs();
  for (const char* text : {"Found BASIC_TYPE_ROUTING_SLAVE at node: 1", "Node is also GENERIC_TYPE_SWITCH_BINARY.",
                           "Found BASIC_TYPE_STATIC_CONTROLLER at node: 3", "Found all nodes to query for protocol."}) {
    EXPECT_TRUE(HasLog(logs, text)) << text;
  }
  EXPECT_EQ(table_[1][cNodeTable::kGenericByte], 0x10);
  EXPECT_EQ(table_[1][cNodeTable::kFlagsByte],
            cNodeTable::kInControllerList | cNodeTable::kListening | cNodeTable::kSecondCapability);
  EXPECT_EQ(table_[3][cNodeTable::kFlagsByte], cNodeTable::kInControllerList);
  EXPECT_EQ(table_.NextKnownAfter(3), 0);
}

TEST_F(ZWReportsTest, CallbackAnswersTheHeldCommand) {
  struct Case {
    const char* name;
    const char* callback;  // type, function, id, status and what follows
    int code;  // -1: no answer
  };
  const Case cases[] = {
      {"node acknowledged", "00 13 30 00", 0},
      {"node did not acknowledge", "00 13 30 01", 6},
      {"transmission failed", "00 13 30 02", 1},
      {"radio not idle", "00 13 30 03", 1},
      {"no route", "00 13 30 04", 1},
      // Newer controllers append a transmit report: only the status counts.
      {"acknowledged, with a transmit report", "00 13 30 00 00 05 7F 7F", 0},
      {"no route, with a transmit report", "00 13 30 04 00 00", 1},
      // Callbacks of frames sent before the held command's.
      {"another frame acknowledged", "00 13 2F 00", -1},
      {"another frame not acknowledged", "00 13 2F 01", -1},
      {"another frame failed", "00 13 2F 02", -1},
  };
  for (const Case& c : cases) {
    HostPacket packet = NodeCommand('A', 9, 40);
    packet.bytes[9] = 9;
    held_.Hold(packet, 0x30, cHeldPacket::Clock::now());
    const std::string body = c.callback;
    char len[4];
    std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(Hex(body).size() + 1));
    FromController(std::string("01 ") + len + " " + body);
    const std::string answer = HostPackets();
    if (c.code < 0) {
      EXPECT_EQ(answer, "") << c.name;
      EXPECT_TRUE(held_.Waiting()) << c.name;
      continue;
    }
    HostPacket expected = packet;
    expected.bytes[7] = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(answer, AsHex(expected.Echo())) << c.name;
    EXPECT_FALSE(held_.Unanswered()) << c.name;
  }
}

TEST_F(ZWReportsTest, ConfirmedLevelIsNotReportedAgain) {
  HostPacket packet = NodeCommand('A', 9, 40);
  packet.bytes[9] = 9;
  held_.Hold(packet, 0x31, cHeldPacket::Clock::now());
  FromController("01 05 00 13 31 00");
  EXPECT_NE(HostPackets(), "");
  FromController("01 09 00 04 00 09 03 20 03 28");
  EXPECT_EQ(HostPackets(), "");
}

TEST_F(ZWReportsTest, OnlyTheHeldNodesOwnReportLetsTheCommandGo) {
  struct Case {
    const char* name;
    const char* report;
    std::uint8_t node;
    bool letGo;
  };
  const Case cases[] = {
      {"another node's report", "01 09 00 04 00 07 03 25 03 FF", 7, false},
      {"the node's own report", "01 09 00 04 00 05 03 25 03 FF", 5, true},
  };
  for (const Case& c : cases) {
    HostPacket packet = NodeCommand('2', 5);
    packet.bytes[9] = 5;
    held_.Hold(packet, 0x40, cHeldPacket::Clock::now());
    FromController(c.report);
    EXPECT_EQ(HostPackets(), Report('2', c.node, 255)) << c.name;
    // A let-go command no longer keeps the host waiting, but it is still
    // answered once, by its node's outcome.
    EXPECT_EQ(held_.Waiting(), !c.letGo) << c.name;
    EXPECT_TRUE(held_.Unanswered()) << c.name;
    FromController("01 05 00 13 40 00");
    HostPacket expected = packet;
    expected.bytes[7] = 0;
    EXPECT_EQ(HostPackets(), AsHex(expected.Echo())) << c.name;
    FromController("01 05 00 13 40 01");  // answered already
    EXPECT_EQ(HostPackets(), "") << c.name;
    for (const std::uint8_t node : {std::uint8_t{5}, c.node}) table_.UpdateLevel(node, 131);
  }
}

// Responses to host commands are taken while the command is sent: one that
// comes through the handler answers a frame the driver sent itself (here
// the answer to a node's wake-up), and its refusal ends no host command.
TEST_F(ZWReportsTest, RefusedResponseOfTheDriversOwnFrameEndsNoCommand) {
  HostPacket packet = NodeCommand('2', 5);
  packet.bytes[9] = 5;
  held_.Hold(packet, 0x41, cHeldPacket::Clock::now());
  FromController("01 04 01 13 00");
  EXPECT_EQ(HostPackets(), "");
  const auto logs = Logs();
  EXPECT_TRUE(HasLog(logs, "Packet failed to be transmitted to the RF domain"));
  EXPECT_FALSE(HasLog(logs, "Did not find matching RID for Node ACK"));
  EXPECT_TRUE(held_.Waiting());
  FromController("01 05 00 13 41 00");
  HostPacket expected = packet;
  expected.bytes[7] = 0;
  EXPECT_EQ(HostPackets(), AsHex(expected.Echo()));
}

TEST_F(ZWReportsTest, AssociationReportIsLogged) {
  FromController("01 0D 00 04 00 04 07 85 03 01 05 00 01 02");
  const auto logs = Logs();
  EXPECT_TRUE(HasLog(logs, "Node 4 has associations in group 1 : "));
  EXPECT_TRUE(HasLog(logs, "Node: 1, "));
  EXPECT_TRUE(HasLog(logs, "Node: 2, "));
  FromController("01 0B 00 04 00 04 05 85 03 02 05 00");
  EXPECT_TRUE(HasLog(Logs(), "Node 4 has no associations in group 2"));
}

TEST_F(ZWReportsTest, AddModeFollowsTheControllersCallbacks) {
  state_.AddDeleteMode = true;
  state_.getNODEparams = false;
  FromController("01 07 00 4A 01 01 00 00");
  FromController("01 07 00 4A 01 02 00 00");
  FromController("01 0B 00 4A 01 03 0E 04 04 08 03 00");
  EXPECT_TRUE(state_.getNODEparams);
  EXPECT_EQ(state_.PingTime, 5);
  EXPECT_TRUE(state_.AddDeleteMode);
  controller_.Sent();
  controller_.Answer("06");
  FromController("01 07 00 4A 01 06 0E 00");
  EXPECT_FALSE(state_.AddDeleteMode);
  EXPECT_EQ(controller_.Sent(), "06 " + AsHex(Frame("01 03 00 05")));
  const auto logs = Logs();
  for (const char* text : {"Ready to add node -- push button !", "Found node, should discover soon.",
                           "Adding node ID :  14", "Found Setback schedule thermostat.", "Add node status done."}) {
    EXPECT_TRUE(HasLog(logs, text)) << text;
  }
}

TEST_F(ZWReportsTest, RemovedNodeLeavesTheTable) {
  table_.Add(14);
  state_.AddDeleteMode = true;
  FromController("01 07 00 4B 01 03 0E 00");
  EXPECT_FALSE(table_.IsKnown(14));
  controller_.Answer("06");
  FromController("01 07 00 4B 01 06 00 00");
  EXPECT_FALSE(state_.AddDeleteMode);
  FromController("01 07 00 4B 01 09 00 00");  // no defined meaning: no report
  EXPECT_EQ(HostPackets(), "");
  EXPECT_TRUE(HasLog(Logs(), "Deleting node ID :  14"));
}

TEST_F(ZWReportsTest, ControllerNodeIdIsLearned) {
  FromController("01 08 01 20 01 02 03 04 01");
  EXPECT_EQ(state_.InterfaceNodeID, 1);
}

}  // namespace
