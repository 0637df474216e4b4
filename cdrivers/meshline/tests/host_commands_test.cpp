// Host commands for nodes against the controller's possible answers, and
// raw frames and direct functions from hexadecimal text.
#include "cdrivers/meshline/host_commands.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/meshline/tests/mesh_fixture.h"
#include "cdrivers/meshline/tests/node_commands.h"

namespace {

using namespace zw;
using namespace zwtest;

HostPacket Raw(const std::string& text, int count = -1) {
  const int n = count < 0 ? static_cast<int>(text.size()) : count;
  return Ccm('X', static_cast<char>(n) + text + "\r");
}

class HostCommandsTest : public MeshFixture {
 protected:
  int Send(HostPacket& packet) { return commands_.SendUMcmd(packet, cHeldPacket::Clock::now()); }
  // What the controller wrote and the driver has not read yet goes through
  // its receiver, as the main loop would take it.
  void ReadFromController() {
    std::uint8_t bytes[64];
    ssize_t got;
    while ((got = recv(controller_.DriverDescriptor(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
      link_.Input({bytes, static_cast<std::size_t>(got)});
    }
    link_.Deliver();
  }
  void SendRaw(const HostPacket& packet) { commands_.SendRaw(packet, packet[9] & 0x3F); }
};

TEST_F(HostCommandsTest, CommandIsHeldOnceTheControllerAcceptsIt) {
  controller_.Answer("06 01 04 01 13 01 E8");
  HostPacket packet = NodeCommand('2', 5);
  EXPECT_EQ(Send(packet), kHeld);
  EXPECT_EQ(controller_.Sent(), AsHex(Frame("01 0A 00 13 05 03 20 01 FF 05 01")) + " 06");
  EXPECT_TRUE(held_.Waiting());
  EXPECT_EQ(held_.ExpectedId(), 1);
  EXPECT_EQ(held_.Bytes()[9], 5);
  EXPECT_EQ(state_.idleCountdown, MeshState::kIdleAfterSend);
}

TEST_F(HostCommandsTest, FramesByCommand) {
  struct Case {
    char command;
    std::uint8_t level;
    std::string frame;  // with the callback id, without checksum
  };
  const Case cases[] = {
      {'2', 0, "01 0A 00 13 04 03 20 01 FF 05"},
      {'3', 0, "01 0A 00 13 04 03 20 01 00 05"},
      {'A', 40, "01 0A 00 13 04 03 20 01 28 05"},
      {'F', 0, "01 09 00 13 04 02 20 02 05"},
  };
  int id = 0;
  for (const Case& c : cases) {
    controller_.Answer("06 01 04 01 13 01 E8");
    HostPacket packet = NodeCommand(c.command, 4, c.level);
    EXPECT_EQ(Send(packet), kHeld) << c.command;
    char cb[4];
    std::snprintf(cb, sizeof cb, " %02X", ++id);
    EXPECT_EQ(controller_.Sent(), AsHex(Frame(c.frame + cb)) + " 06") << c.command;
  }
}

TEST_F(HostCommandsTest, EchoResultsWhenTheCommandIsNotTaken) {
  struct Case {
    const char* name;
    std::string answer;  // to every try; empty: the controller stays silent
    int result;
    std::uint8_t code;
    int tries;  // frames written: the first and the retransmissions
  };
  const Case cases[] = {
      {"NAK", "15", 1, 0x01, 4},
      {"CAN", "18", 1, 0x01, 4},
      {"another byte", "42", 1, 0x01, 4},
      {"silence", "", 6, 0x06, 4},
      {"refused", "06 01 04 01 13 00 E9", 8, 0x08, 1},
      {"response that differs", "06 " + AsHex(Frame("01 05 01 13 01 00")), -126, 0x82, 1},
  };
  const std::string frame = "01 0A 00 13 06 03 20 01 00 05";
  int id = 0;
  for (const Case& c : cases) {
    controller_.AnswerEachFrame(std::vector<std::string>(4, c.answer));
    HostPacket packet = NodeCommand('3', 6);
    EXPECT_EQ(Send(packet), c.result) << c.name;
    EXPECT_EQ(packet[7], c.code) << c.name;
    EXPECT_FALSE(held_.Unanswered()) << c.name;
    char cb[4];
    std::snprintf(cb, sizeof cb, " %02X", ++id);
    std::string expected;
    for (int i = 0; i < c.tries; ++i) expected += (expected.empty() ? "" : " ") + AsHex(Frame(frame + cb));
    if (c.result == 8 || c.result == -126) expected += c.result == 8 ? " 06" : " 15";
    EXPECT_EQ(controller_.FinishAnswering(), expected) << c.name;
  }
}

TEST_F(HostCommandsTest, CommandNotTakenIsSentAgainUntilTheControllerTakesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // one for each try
  };
  const std::string taken = "06 01 04 01 13 01 E8";
  const std::string report = AsHex(Frame("01 09 00 04 00 07 03 20 03 63"));
  const Case cases[] = {
      {"CAN once", {"18", taken}},
      {"NAK twice", {"15", "15", taken}},
      {"silence three times", {"", "", "", taken}},
      // The controller's frame crossed ours: it is received and
      // acknowledged before ours goes again.
      {"frame of the controller's own", {report, taken}},
      {"CAN, then the frame it announced", {"18 " + report, taken}},
  };
  int id = 0;
  for (const Case& c : cases) {
    controller_.AnswerEachFrame(c.answers);
    HostPacket packet = NodeCommand('2', 4);
    EXPECT_EQ(Send(packet), kHeld) << c.name;
    char cb[4];
    std::snprintf(cb, sizeof cb, " %02X", ++id);
    const std::string frame = AsHex(Frame(std::string("01 0A 00 13 04 03 20 01 FF 05") + cb));
    const bool crossed = c.answers[0].find("01 09") != std::string::npos;
    std::string expected;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      expected += frame + " ";
      if (i == 0 && crossed) expected += "06 ";
    }
    EXPECT_EQ(controller_.FinishAnswering(), expected + "06") << c.name;
    link_.Deliver();
    // Node 7's report reached the host; the held command waits on.
    EXPECT_EQ(HostPackets(), crossed ? Report('4', 7, 99) : "") << c.name;
    EXPECT_TRUE(held_.Waiting()) << c.name;
    table_.UpdateLevel(7, 131);
    held_ = cHeldPacket{};
  }
}

// A frame of the controller's crossed command A and no ACK came to its
// retransmissions, so A was answered "not taken"; the controller's answers to A came only after command B had gone
// out, and B took A's ACK and response for its own. A's callback says
// nothing about B: B is answered by its own callback.
TEST_F(HostCommandsTest, LateCallbackOfAnEarlierCommandDoesNotAnswerTheHeldOne) {
  controller_.Answer(Frame("01 09 00 04 00 08 03 20 03 5A"));
  HostPacket first = NodeCommand('A', 8, 10);
  EXPECT_EQ(Send(first), 6);  // no ACK to any of its retransmissions
  ReadFromController();
  EXPECT_EQ(HostPackets(), Report('4', 8, 90));

  // A's answers, late: accepted, then its node did not acknowledge it.
  controller_.Answer("06 01 04 01 13 01 E8");
  controller_.Answer(Frame("01 05 00 13 01 01"));
  HostPacket second = NodeCommand('A', 8, 20);
  EXPECT_EQ(Send(second), kHeld);
  EXPECT_EQ(held_.ExpectedId(), 2);
  ReadFromController();
  EXPECT_EQ(HostPackets(), "");
  EXPECT_TRUE(HasLog(Logs(), "Did not find matching RID for Node ACK"));

  // B's own answers.
  controller_.Answer("06 01 04 01 13 01 E8");
  controller_.Answer(Frame("01 05 00 13 02 00"));
  ReadFromController();
  HostPacket answered = second;
  answered.bytes[7] = 0;
  EXPECT_EQ(HostPackets(), AsHex(answered.Echo()));
}

// A wake-up waits behind command B's response. Its answer crosses B's
// callback, which therefore arrives while the driver waits for its own
// frame to be taken: B must be held by then, or the callback would be
// measured against the command before it (A, which the host moved on from)
// and B would never be answered.
TEST_F(HostCommandsTest, CallbackCrossingTheAnswerToAWaitingFrameAnswersTheCommandJustHeld) {
  controller_.Answer("06 01 04 01 13 01 E8");
  HostPacket first = NodeCommand('3', 7);
  EXPECT_EQ(Send(first), kHeld);
  held_.LetGo();
  controller_.Sent();
  const std::string wakeUp = AsHex(Frame("01 08 00 04 00 0C 02 84 07"));
  const std::string callback = AsHex(Frame("01 05 00 13 02 00"));
  controller_.AnswerEachFrame({"06 " + wakeUp + " 01 04 01 13 01 E8", callback, "06"});
  HostPacket second = NodeCommand('2', 4);
  EXPECT_EQ(Send(second), kHeld);
  link_.Deliver();
  controller_.FinishAnswering();
  HostPacket unconfirmed = first;
  unconfirmed.bytes[7] = 6;
  HostPacket answered = second;
  answered.bytes[7] = 0;
  EXPECT_EQ(HostPackets(), AsHex(unconfirmed.Echo()) + " | " + AsHex(answered.Echo()));
  EXPECT_FALSE(held_.Unanswered());
}

TEST_F(HostCommandsTest, RefusedCommandsSendNothing) {
  struct Case {
    char command;
    std::uint8_t node;
    const char* log;
  };
  const Case cases[] = {
      {'9', 5, " Unimplemented command--No Action"},
      {'2', 0, "Node 0 is outside 1 to 232; command refused."},
      {'A', 233, "Node 233 is outside 1 to 232; command refused."},
  };
  for (const Case& c : cases) {
    HostPacket packet = NodeCommand(c.command, c.node);
    EXPECT_EQ(Send(packet), kRefused) << c.log;
    EXPECT_EQ(packet[7], 3) << c.log;
    EXPECT_TRUE(HasLog(Logs(), c.log)) << c.log;
    EXPECT_EQ(controller_.Sent(), "") << c.log;
  }
}

TEST_F(HostCommandsTest, RawFramesAndDirectFunctions) {
  struct Case {
    const char* name;
    HostPacket packet;
    std::string sent;  // frame to the controller, from SOF to the last data byte ("" nothing)
    std::string log;
  };
  const Case cases[] = {
      {"memory id request", Raw("030020"), "01 03 00 20", ""},
      {"lower case", Raw("030020"), "01 03 00 20", ""},
      // Requests that a node answers take fresh callback ids (1, 2, then 3
      // below); the others ask for no callback.
      {"basic status", Raw("FF0205"), "01 09 00 13 05 02 20 02 05 01", "Getting basic status for node: 5"},
      {"manufacturer", Raw("FF0309"), "01 09 00 13 09 02 72 04 05 02", "Getting manufacturer info for node: 9"},
      // The controller's own node (1) came with the memory id response.
      {"wake-up interval", Raw("FF0408000E10"), "01 0D 00 13 08 06 84 04 00 0E 10 01 05 00",
       "Setting wakeup period for node: 8 to 3600"},
      {"configuration, two bytes", Raw("FF0505050203E8"), "01 0D 00 13 05 06 70 04 05 02 03 E8 05 00",
       "Setting parameter 5 to 1000 for node: 5"},
      {"configuration, bad size", Raw("FF0505030001"), "", "Size must be 1,2 or 4."},
      // Node 5, parameter 2, size 3: the parameter byte is missing.
      {"configuration, parameter left out", Raw("FF05050203E8"), "", "Size must be 1,2 or 4."},
      {"configuration, value cut short", Raw("FF0505050403E8"), "", "Direct function 5 needs 7 argument bytes; refused."},
      {"association set", Raw("FF06040102"), "01 0B 00 13 04 04 85 01 01 02 05 00",
       "Tell node 4 to put node 2 into group 1"},
      {"association get", Raw("FF070401"), "01 0A 00 13 04 03 85 02 01 05 03",
       "Ask node 4 for associations in group 1"},
      {"replicate", Raw("FF0801"), "01 04 00 50 01", "Putting controller into Replicate Mode"},
      {"discovery", Raw("FF01"), "", "Doing Network Discovery in 2 seconds"},
      {"unknown function", Raw("FF0A"), "", "Unknown function ID"},
      {"missing arguments", Raw("FF04080E"), "", "Direct function 4 needs 4 argument bytes; refused."},
      {"node out of range", Raw("FF02E9"), "", "Node 233 is outside 1 to 232; command refused."},
      {"odd length", Raw("03002"), "", "Raw frame text with odd number of characters; refused."},
      {"not hexadecimal", Raw("0300G0"), "", "Raw frame text with a character that is not hexadecimal; refused."},
      {"count past the packet", Raw("0300", 20), "", "Raw frame of 20 characters reaches past its packet; refused."},
      {"empty", Raw(""), "", "Empty raw frame; refused."},
  };
  for (const Case& c : cases) {
    if (!c.sent.empty()) controller_.Answer(AckAndResponse(c.sent));
    SendRaw(c.packet);
    // The response of a request is taken (and acknowledged) before the
    // next request goes out.
    link_.BeforeRequest();
    std::string expected;
    if (!c.sent.empty()) expected = AsHex(Frame(c.sent)) + (AckAndResponse(c.sent) == "06" ? "" : " 06");
    EXPECT_EQ(controller_.Sent(), expected) << c.name;
    if (!c.log.empty()) {
      EXPECT_TRUE(HasLog(Logs(), c.log)) << c.name;
    }
  }
  EXPECT_TRUE(state_.getNODEparams);
  EXPECT_EQ(HostPackets(), "");  // raw frames are never echoed
}

TEST_F(HostCommandsTest, RawFramesIgnoreMonitorMode) {
  PCT.monitorMode = 1;
  controller_.Answer("06");
  SendRaw(Raw("030020"));
  EXPECT_EQ(controller_.Sent(), "01 03 00 20 DC");
  SendRaw(Raw("FF0205"));  // a direct function goes through GenSend
  EXPECT_EQ(controller_.Sent(), "");
  PCT.monitorMode = 0;
}

}  // namespace
