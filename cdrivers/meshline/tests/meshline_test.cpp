// The driver's own logic in-process with a clock the test moves: idle
// jobs, the ping and its restart rule, the held command's time-outs and the
// driver's CCM letters.
#include "cdrivers/meshline/meshline.h"

#include <gtest/gtest.h>

#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/meshline/tests/mesh_fixture.h"
#include "cdrivers/meshline/tests/node_commands.h"

namespace {

using namespace zw;
using namespace zwtest;
using namespace std::chrono_literals;

class MeshlineTest : public ::testing::Test {
 protected:
  MeshlineTest() : host_(TestProfile()) {
    PCT.debugMode = 1;
    PCT.monitorMode = 0;
    mesh_.Initialise();
    mesh_.SetNow([this] { return now_; });
    mesh_.SetRestartHandler([this] { ++restarts_; });
    mesh_.Link().SetAckTimeout(30ms);
    mesh_.Link().SetRetransmitTiming(30ms, 5ms, 10ms);
    controller_.Answer("15");  // something left over for the start-up flush
    mesh_.StartController(controller_.DriverDescriptor());
  }

  // Idle turns until the first one after which the driver has sent
  // something; how many it took (0: nothing within `most`).
  int IdleUntilSent(int most, std::string& sent) {
    for (int turn = 1; turn <= most; ++turn) {
      mesh_.IdleTurn();
      sent = controller_.Sent();
      if (!sent.empty()) return turn;
    }
    return 0;
  }
  std::string HostBytes() {
    std::string packets;
    for (const auto& packet : Split(host_.Take())) {
      if (packet[0] != 'L') packets += AsHex(packet);
    }
    return packets;
  }
  static std::vector<std::string> Split(const std::string& bytes) {
    std::vector<std::string> packets;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
      const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
      if (length < 2 || at + length > bytes.size()) break;
      packets.push_back(bytes.substr(at, length));
      at += length;
    }
    return packets;
  }
  HostPacket Held(char command, std::uint8_t node) {
    controller_.Answer("06 01 04 01 13 01 E8");
    HostPacket packet = NodeCommand(command, node);
    EXPECT_EQ(mesh_.SendCommand(packet), kHeld);
    controller_.Sent();
    return packet;
  }

  HostCapture host_;
  ControllerEnd controller_;
  cMeshline mesh_;
  cMeshline::Clock::time_point now_ = cMeshline::Clock::now();
  int restarts_ = 0;
};

TEST_F(MeshlineTest, FirstIdleTurnDiscoversThenPingsAfterThirteenQuietTurns) {
  std::string sent;
  controller_.Answer("06");
  EXPECT_EQ(IdleUntilSent(1, sent), 1);
  EXPECT_EQ(sent, "01 03 00 02 FE");
  controller_.Answer("15");  // a live controller refuses the ping
  EXPECT_EQ(IdleUntilSent(200, sent), MeshState::kIdleAfterSend);
  EXPECT_EQ(sent.substr(0, 26), "01 09 00 13 01 02 20 02 05");
  EXPECT_EQ(sent.substr(sent.size() - 2), "FF");
  controller_.Answer("15");
  EXPECT_EQ(IdleUntilSent(200, sent), MeshState::kDefaultPingTime);
  EXPECT_EQ(restarts_, 0);
}

TEST_F(MeshlineTest, PollingRateCommand) {
  std::string sent;
  controller_.Answer("06");
  IdleUntilSent(1, sent);
  HostPacket rate = Ccm('l', std::string("\0\0\x1E", 3) + "\r");  // byte 11 = 30
  ASSERT_TRUE(mesh_.HandleCCM(rate));
  controller_.Answer("15");
  EXPECT_EQ(IdleUntilSent(200, sent), 30);
  HostPacket stop = Ccm('l', std::string("\0\0\0", 3) + "\r");
  ASSERT_TRUE(mesh_.HandleCCM(stop));
  EXPECT_EQ(IdleUntilSent(300, sent), 0);
}

TEST_F(MeshlineTest, PingResults) {
  struct Case {
    const char* name;
    std::string answers;  // bytes the controller has ready for the ping's tries
    int writes;           // ping frames written
    int restarts;
  };
  const Case cases[] = {
      {"refused at once", "15", 1, 0},
      {"frame of its own", "01", 1, 0},
      {"ACK, then refused", "06 15", 2, 0},
      {"silent", "", 3, 1},
  };
  for (const Case& c : cases) {
    ControllerEnd controller;
    cMeshline mesh;
    mesh.Link().SetDescriptor(controller.DriverDescriptor());
    mesh.Link().SetAckTimeout(30ms);
    int restarts = 0;
    mesh.SetRestartHandler([&] { ++restarts; });
    if (!c.answers.empty()) controller.Answer(c.answers);
    EXPECT_EQ(mesh.PingController(), 0) << c.name;
    const std::string sent = controller.Sent();
    int writes = 0;
    for (std::size_t at = 0; (at = sent.find("01 09 00 13 01", at)) != std::string::npos; ++at) ++writes;
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_EQ(restarts, c.restarts) << c.name;
    EXPECT_EQ(mesh.State().pingCount, MeshState::kPingTries) << c.name;
  }
}

TEST_F(MeshlineTest, ThreeMissedPingsEndTheDriverForARestart) {
  mesh_.SetRestartHandler(nullptr);
  EXPECT_EXIT(
      {
        cMeshline fresh;
        fresh.Link().SetDescriptor(controller_.DriverDescriptor());
        fresh.Link().SetAckTimeout(10ms);
        fresh.PingController();
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(MeshlineTest, HeldCommandIsAnsweredAfterThirtySeconds) {
  const auto start = now_;
  const HostPacket packet = Held('2', 5);
  now_ = start + 29s;
  mesh_.IdleTurn();
  EXPECT_EQ(HostBytes(), "");
  now_ = start + 30s;
  mesh_.CheckHeldTimeout();
  HostPacket expected = packet;
  expected.bytes[7] = 6;
  EXPECT_EQ(HostBytes(), AsHex(expected.Echo()));
  now_ = start + 60s;
  mesh_.CheckHeldTimeout();
  EXPECT_EQ(HostBytes(), "");
}

TEST_F(MeshlineTest, HostWaitsFiveSecondsBehindAHeldCommand) {
  EXPECT_TRUE(mesh_.WaitsOnHost());
  const auto start = now_;
  const HostPacket packet = Held('3', 7);
  now_ = start + 4999ms;
  EXPECT_FALSE(mesh_.WaitsOnHost());
  now_ = start + 5s;
  EXPECT_TRUE(mesh_.WaitsOnHost());
  mesh_.BeforeHostRead();
  // Let go: the host reads on, but the command is still answered once, by
  // its node's outcome; the time-out then has nothing left to answer.
  mesh_.DeviceInput(Frame("01 05 00 13 01 00"));
  HostPacket answered = packet;
  answered.bytes[7] = 0;
  EXPECT_EQ(HostBytes(), AsHex(answered.Echo()));
  now_ = start + 31s;
  mesh_.CheckHeldTimeout();
  EXPECT_EQ(HostBytes(), "");
}

TEST_F(MeshlineTest, LetGoCommandIsAnsweredByItsTimeOutOrWhenTheNextIsHeld) {
  const auto start = now_;
  const HostPacket first = Held('3', 7);
  now_ = start + 5s;
  mesh_.BeforeHostRead();
  // The next command is held before the first had an outcome: the first is
  // answered as unconfirmed, the second is answered by its own callback.
  const HostPacket second = Held('2', 8);
  HostPacket unconfirmed = first;
  unconfirmed.bytes[7] = 6;
  EXPECT_EQ(HostBytes(), AsHex(unconfirmed.Echo()));
  mesh_.DeviceInput(Frame("01 05 00 13 01 00"));  // the first's callback, late
  EXPECT_EQ(HostBytes(), "");
  now_ = start + 10s;
  mesh_.BeforeHostRead();
  now_ = start + 40s;
  mesh_.CheckHeldTimeout();
  HostPacket timedOut = second;
  timedOut.bytes[7] = 6;
  EXPECT_EQ(HostBytes(), AsHex(timedOut.Echo()));
}

TEST_F(MeshlineTest, AddModeSilencesIdleTurnsUntilItEnds) {
  std::string sent;
  controller_.Answer("06");
  HostPacket add = Ccm('a', std::string("\0\0\x01", 3) + "\r");
  ASSERT_TRUE(mesh_.HandleCCM(add));
  EXPECT_EQ(controller_.Sent(), AsHex(Frame("01 04 00 4A 81")));
  EXPECT_EQ(IdleUntilSent(150, sent), 0);  // no discovery, no ping
  // The end of add mode is acknowledged and answered with its response.
  controller_.Answer("06 01 03 01 05 F8");
  mesh_.DeviceInput(Frame("01 07 00 4A 01 06 00 00"));  // add mode done
  EXPECT_EQ(controller_.Sent(), "06 " + AsHex(Frame("01 03 00 05")) + " 06");
  controller_.Answer("06");
  EXPECT_EQ(IdleUntilSent(1, sent), 1);
  EXPECT_EQ(sent, "01 03 00 02 FE");
}

TEST_F(MeshlineTest, WakeUpIntervalCommand) {
  controller_.Answer("06");
  HostPacket wake = Ccm('w', std::string("0\x08\0\x0E\x10", 5) + "\r");
  ASSERT_TRUE(mesh_.HandleCCM(wake));
  EXPECT_EQ(controller_.Sent(), AsHex(Frame("01 0D 00 13 08 06 84 04 00 0E 10 00 05 00")));
  bool logged = false;
  for (const auto& [level, text] : host_.Logs()) {
    logged |= text == "zwave: Setting wakeup period for node: 8 to 3600" && level == 2;
  }
  EXPECT_TRUE(logged);
}

// A frame the controller left half-sent is given up by the idle turn once
// its time is over, so the next frame is received whole.
TEST_F(MeshlineTest, IdleTurnGivesUpAFrameLeftHalfSent) {
  mesh_.State().getNODEparams = false;
  mesh_.State().doPing = false;
  const auto start = now_;
  mesh_.DeviceInput(Hex("01 09 00 04"));
  now_ = start + 1500ms;
  mesh_.IdleTurn();
  EXPECT_TRUE(mesh_.Link().Receiver().InFrame());
  now_ = start + 1501ms;
  mesh_.IdleTurn();
  EXPECT_FALSE(mesh_.Link().Receiver().InFrame());
  EXPECT_TRUE(HasLog(LogsWithoutTag(host_, "zwave: "), "Frame not complete 1500 ms after its SOF; aborted."));
  mesh_.DeviceInput(Frame("01 09 00 04 00 05 03 20 03 63"));
  EXPECT_EQ(HostBytes(), Report('4', 5, 99));
  EXPECT_EQ(controller_.Sent(), "06");
}

TEST_F(MeshlineTest, SimulatedInputIsReceivedLikeControllerBytes) {
  const auto frame = Frame("01 09 00 04 00 05 03 20 03 63");
  HostPacket simulate = Ccm('x', static_cast<char>(frame.size()) + Bytes(frame) + "\r");
  ASSERT_TRUE(mesh_.HandleCCM(simulate));
  EXPECT_EQ(HostBytes(), Report('4', 5, 99));
  EXPECT_EQ(controller_.Sent(), "06");
}

TEST_F(MeshlineTest, SharedAndUnknownLettersAreLeftToTheSkeleton) {
  for (const char letter : {'A', 'M', 'D', 'Q', 'Z'}) {
    HostPacket packet = Ccm(letter, "\r");
    EXPECT_FALSE(mesh_.HandleCCM(packet)) << letter;
  }
  EXPECT_EQ(controller_.Sent(), "");
}

}  // namespace
