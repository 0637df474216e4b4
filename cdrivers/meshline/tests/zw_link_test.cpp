// The link's waits against a controller in a socket pair: every result
// code, the acknowledgement of received frames, and frames that arrive while
// the driver waits.
#include "cdrivers/meshline/zw_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <atomic>

#include <string>
#include <vector>

#include "cdrivers/meshline/meshline_profile.h"
#include "cdrivers/meshline/tests/link_fixture.h"
#include "cdrivers/meshline/zw_frame.h"
#include "tests/support/c_host_packets.h"

namespace {

using namespace zw;
using namespace zwtest;

const DriverProfile& kProfile = kMeshlineProfile;


class ZWLinkTest : public ::testing::Test {
 protected:
  ZWLinkTest() : host_(kProfile) {
    link_.SetDescriptor(controller_.DriverDescriptor());
    link_.SetAckTimeout(std::chrono::milliseconds(50));
    link_.SetFrameHandler([this](std::span<const std::uint8_t> frame) { handled_.push_back(AsHex(frame)); });
    link_.SetDeviceLostHandler([this] { ++lost_; });
    PCT.debugMode = 1;
    PCT.monitorMode = 0;
  }
  ~ZWLinkTest() override { PCT.monitorMode = 0; }

  std::vector<std::pair<int, std::string>> Logs() { return LogsWithoutTag(host_, "zwave: "); }
  void Input(const std::string& hex) {
    const auto bytes = Hex(hex);
    link_.Input(bytes);
  }

  HostCapture host_;
  ControllerEnd controller_;
  cZWLink link_;
  std::vector<std::string> handled_;
  int lost_ = 0;
};

TEST_F(ZWLinkTest, AckWaitResults) {
  struct Case {
    const char* answer;  // nothing: the controller stays silent
    int result;
    const char* log;
  };
  const Case cases[] = {
      {"06", kAckOk, "Successful ACK !"},
      {"15", kAckOther, "Response other than ACK"},
      {"18", kAckOther, "Response other than ACK"},
      {"01", kAckSof, "SOH received instead of ACK"},
      {"", kAckTimeout, "Too long waiting for controller response"},
  };
  for (const Case& c : cases) {
    cZWLink link;
    ControllerEnd controller;
    link.SetDescriptor(controller.DriverDescriptor());
    link.SetAckTimeout(std::chrono::milliseconds(50));
    if (*c.answer != '\0') controller.Answer(c.answer);
    EXPECT_EQ(link.WaitForAck(), c.result) << c.answer;
    EXPECT_TRUE(HasLog(Logs(), c.log)) << c.answer;
    EXPECT_EQ(controller.Sent(), "") << c.answer;
  }
}

// The serial API's rhythm, on the real clock: the first retransmission
// comes 1.1 s after a CAN.
TEST_F(ZWLinkTest, FrameRefusedWithCanIsSentAgainAfterItsPause) {
  controller_.AnswerEachFrame({"18", "06"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.GenSend(StopAddRemoveFrame()), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(controller_.FinishAnswering(), "01 03 00 05 F9 01 03 00 05 F9");
  EXPECT_GE(took, std::chrono::milliseconds(1100));
  EXPECT_LT(took, std::chrono::milliseconds(1600));
}

TEST_F(ZWLinkTest, RetransmissionsEndAfterThreeWithTheLastWaitsResult) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // one for each try
    int result;
    int tries;
  };
  const Case cases[] = {
      {"taken at once", {"06"}, kAckOk, 1},
      {"taken at the last try", {"15", "18", "", "06"}, kAckOk, 4},
      {"NAK to every try", {"15", "15", "15", "15"}, kAckOther, 4},
      {"silent", {}, kAckTimeout, 4},
  };
  link_.SetRetransmitTiming(std::chrono::milliseconds(30), std::chrono::milliseconds(2),
                            std::chrono::milliseconds(5));
  const ZWFrame frame = StopAddRemoveFrame();
  for (const Case& c : cases) {
    controller_.AnswerEachFrame(c.answers);
    EXPECT_EQ(link_.SendWithRetransmission(frame.Bytes()), c.result) << c.name;
    std::string expected;
    for (int i = 0; i < c.tries; ++i) expected += std::string(expected.empty() ? "" : " ") + "01 03 00 05 F9";
    EXPECT_EQ(controller_.FinishAnswering(), expected) << c.name;
  }
}

TEST_F(ZWLinkTest, SofInPlaceOfTheAckStartsAFrameThatIsReceivedWhole) {
  controller_.Answer("01");
  EXPECT_EQ(link_.WaitForAck(), kAckSof);
  EXPECT_TRUE(link_.Receiver().InFrame());
  Input("03 01 05 F8");
  EXPECT_EQ(handled_, std::vector<std::string>{"01 03 01 05 F8"});
  EXPECT_EQ(controller_.Sent(), "06");
}

TEST_F(ZWLinkTest, ResponseWaitResults) {
  struct Case {
    const char* name;
    std::string answer;
    int result;
    const char* sent;
    const char* log;
  };
  const Case cases[] = {
      {"accepted", "01 04 01 13 01 E8", kAckOk, "06", "Successful ACK !"},
      // The refusal is a good frame: acknowledged, never repeated.
      {"refused", "01 04 01 13 00 E9", kAckRefused, "06", "Packet failed to be sent to the RF domain"},
      {"longer response", AsHex(Frame("01 05 01 13 01 E9")), kAckMismatch, "15",
       "Expected ACK sequence does not match received."},
  };
  for (const Case& c : cases) {
    cZWLink link;
    ControllerEnd controller;
    link.SetDescriptor(controller.DriverDescriptor());
    controller.Answer(c.answer);
    EXPECT_EQ(link.WaitForResponse(kRFsent), c.result) << c.name;
    EXPECT_EQ(controller.Sent(), c.sent) << c.name;
    EXPECT_TRUE(HasLog(Logs(), c.log)) << c.name;
  }
}

// Noise before the response does not end its wait: a frame with a bad
// checksum is refused with a NAK, a stray byte passed over. The response
// after it answers the command; without one the wait runs to its deadline.
TEST_F(ZWLinkTest, NoiseBeforeTheResponseDoesNotEndItsWait) {
  struct Noise {
    const char* name;
    std::string bytes;
    const char* refusal;  // what the driver answers the noise with
  };
  std::vector<std::uint8_t> badReport = Frame("01 09 00 04 00 05 03 20 03 11");
  badReport.back() ^= 0x01;
  const Noise noises[] = {
      {"report with a bad checksum", AsHex(badReport), "15"},
      {"stray 00", "00", ""},
      {"CAN", "18", ""},
      {"second ACK", "06", ""},
      {"NAK", "15", ""},
  };
  using namespace std::chrono_literals;
  for (const Noise& noise : noises) {
    for (const bool responds : {true, false}) {
      SCOPED_TRACE(std::string(noise.name) + (responds ? ", then the response" : ", then nothing"));
      cZWLink link;
      ControllerEnd controller;
      link.SetDescriptor(controller.DriverDescriptor());
      link.SetAckTimeout(200ms);
      controller.Answer(noise.bytes);
      if (responds) controller.Answer("01 04 01 13 01 E8");
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(link.WaitForResponse(kRFsent), responds ? kAckOk : kAckTimeout);
      if (!responds) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
      }
      std::string answers = noise.refusal;
      if (responds) answers += answers.empty() ? "06" : " 06";
      EXPECT_EQ(controller.Sent(), answers);
    }
  }
}

TEST_F(ZWLinkTest, FrameBeforeTheResponseIsHandledAtOnce) {
  // A wake-up notification from node 12 comes between ACK and response.
  controller_.Answer(Frame("01 08 00 04 00 0C 02 84 07"));
  controller_.Answer("01 04 01 13 01 E8");
  EXPECT_EQ(link_.WaitForResponse(kRFsent), kAckOk);
  EXPECT_EQ(handled_, std::vector<std::string>{AsHex(Frame("01 08 00 04 00 0C 02 84 07"))});
  EXPECT_EQ(controller_.Sent(), "06 06");
}

// However many frames of its own the controller sends before its response,
// each is acknowledged and handled as it comes: none is left for the
// controller to send again (its tries would run out while the driver
// waits). A request the handler makes meanwhile goes out after the wait,
// once however often it was asked for.
TEST_F(ZWLinkTest, FramesDuringAWaitAreAllAcknowledgedAndHandledAtOnce) {
  const int counts[] = {40, 65, 80, 150};
  // Without the debug lines of every frame, which would fill the host link.
  PCT.debugMode = 0;
  // The response is there behind the frames: the wait's deadline is not
  // under test, and the fixture's 50 ms would end it on a loaded machine
  // before 150 frames are handled.
  link_.SetAckTimeout(std::chrono::seconds(5));
  // A frame "01 05 00 49 <n>" asks for the request "01 04 00 4A <n>" (which
  // gets no response).
  link_.SetFrameHandler([this](std::span<const std::uint8_t> frame) {
    handled_.push_back(AsHex(frame));
    if (frame.size() > 4 && frame[3] == 0x49) link_.GenSend(MakeFrame({0x00, 0x4A, frame[4]}));
  });
  for (const int count : counts) {
    SCOPED_TRACE(std::to_string(count) + " frames");
    std::vector<std::string> frames;
    std::vector<std::string> requests;
    for (int i = 0; i < count; ++i) {
      char hex[32];
      // Every fourth frame is a report; the others ask for a request, two
      // of them for the same.
      const int n = (i / 2) % 200 + 2;
      std::snprintf(hex, sizeof hex, i % 4 == 3 ? "01 04 00 04 %02X" : "01 04 00 49 %02X", n);
      controller_.Answer(Frame(hex));
      frames.push_back(AsHex(Frame(hex)));
      char request[32];
      std::snprintf(request, sizeof request, "01 04 00 4A %02X", n);
      const std::string asked = AsHex(Frame(request));
      if (i % 4 != 3 && std::find(requests.begin(), requests.end(), asked) == requests.end()) {
        requests.push_back(asked);
      }
    }
    controller_.Answer("01 04 01 13 01 E8");
    handled_.clear();
    EXPECT_EQ(link_.WaitForResponse(kRFsent), kAckOk);
    EXPECT_EQ(handled_, frames);
    // One ACK for every frame and one for the response; nothing else yet.
    std::string expectedAcks;
    for (int i = 0; i <= count; ++i) expectedAcks += i == 0 ? "06" : " 06";
    EXPECT_EQ(controller_.Sent(), expectedAcks);
    // The requests go out after the wait, in the order they were asked.
    controller_.AnswerEachFrame(std::vector<std::string>(requests.size(), "06"));
    link_.Deliver();
    std::string expectedRequests;
    for (const std::string& request : requests) expectedRequests += (expectedRequests.empty() ? "" : " ") + request;
    EXPECT_EQ(controller_.FinishAnswering(), expectedRequests);
  }
}

TEST_F(ZWLinkTest, FrameInProgressWhenAWaitBeginsIsNotTakenForTheAnswer) {
  // The handler of the first frame sends a frame of its own; the second
  // frame was already on its way, half read, and its rest comes before the
  // ACK.
  int sends = 0;
  link_.SetFrameHandler([&](std::span<const std::uint8_t> frame) {
    handled_.push_back(AsHex(frame));
    if (sends++ == 0) {
      controller_.Answer("E8 06");  // rest of the second frame, then the ACK
      EXPECT_EQ(link_.GenSend(NetworkDiscoveryFrame()), 0);
    }
  });
  Input("01 03 01 05 F8 01 04 01 13 01");
  EXPECT_EQ(handled_, (std::vector<std::string>{"01 03 01 05 F8", "01 04 01 13 01 E8"}));
  // ACK of the first frame, our frame, ACK of the second.
  EXPECT_EQ(controller_.Sent(), "06 01 03 00 02 FE 06");
  EXPECT_FALSE(HasLog(Logs(), "Response other than ACK"));
}

// Every wait of the link watches the host: a quit, or the host going away,
// ends the driver from within the wait, long before the wait's own end.
// The child process ends with 3 should the wait run its course instead.
TEST_F(ZWLinkTest, EveryWaitEndsTheDriverOnAQuitOrTheHostsLoss) {
  using namespace std::chrono_literals;
  const auto kLong = 3s;
  struct Wait {
    const char* name;
    std::function<void(cZWLink&, ControllerEnd&)> run;
  };
  const Wait waits[] = {
      {"ACK wait", [&](cZWLink& link, ControllerEnd&) { link.WaitForAck(kLong); }},
      {"response wait",
       [&](cZWLink& link, ControllerEnd&) {
         link.SetAckTimeout(kLong);
         link.WaitForResponse(kRFsent);
       }},
      {"retransmission pause",
       [&](cZWLink& link, ControllerEnd& controller) {
         link.SetRetransmitTiming(50ms, kLong, 0ms);
         controller.Answer("18");  // CAN: the frame goes again after the pause
         link.SendWithRetransmission(StopAddRemoveFrame().Bytes());
       }},
      {"start-up flush", [&](cZWLink& link, ControllerEnd&) { link.ZWInit(); }},
  };
  struct HostEvent {
    const char* name;
    std::function<void(int hostSide)> happen;
  };
  const HostEvent events[] = {
      {"quit", [](int hostSide) { testsupport::WriteAll(hostSide, testsupport::EncodeCCcm('Q'), 1s); }},
      {"host gone", [](int hostSide) { shutdown(hostSide, SHUT_RDWR); }},
  };
  for (const Wait& wait : waits) {
    for (const HostEvent& event : events) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EXIT(
          {
            event.happen(host_.HostSide());
            wait.run(link_, controller_);
            std::exit(3);
          },
          ::testing::ExitedWithCode(0), "")
          << wait.name << ", " << event.name;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << wait.name << ", " << event.name;
    }
  }
}

// A controller that keeps sending reports but never the response: the
// response wait still ends at its own time.
TEST_F(ZWLinkTest, ResponseWaitEndsAtItsTimeWhileReportsKeepComing) {
  using namespace std::chrono_literals;
  PCT.debugMode = 0;
  link_.SetAckTimeout(200ms);
  std::atomic<bool> stop{false};
  std::thread reports([&] {
    const auto end = std::chrono::steady_clock::now() + 2s;
    for (int level = 0; !stop && std::chrono::steady_clock::now() < end; ++level) {
      char hex[48];
      std::snprintf(hex, sizeof hex, "01 09 00 04 00 14 03 20 03 %02X", level % 100);
      controller_.Answer(Frame(hex));
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.WaitForResponse(kRFsent), kAckTimeout);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  reports.join();
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 500ms);
}

TEST_F(ZWLinkTest, DeviceEndingDuringAWaitIsReported) {
  controller_.Close();
  EXPECT_EQ(link_.WaitForAck(), kAckClosed);
  EXPECT_EQ(lost_, 1);
}

TEST_F(ZWLinkTest, GenSendWritesTheFrameAndAwaitsItsAck) {
  int sent = 0;
  link_.SetSentHook([&] { ++sent; });
  controller_.Answer("06");
  EXPECT_EQ(link_.GenSend(NodeProtocolInfoFrame(3)), 0);
  EXPECT_EQ(controller_.Sent(), AsHex(Frame("01 04 00 41 03")));
  EXPECT_EQ(sent, 1);
}

TEST_F(ZWLinkTest, MonitorModeSendsNothing) {
  PCT.monitorMode = 1;
  EXPECT_EQ(link_.GenSend(NetworkDiscoveryFrame()), 0);
  EXPECT_EQ(controller_.Sent(), "");
}

TEST_F(ZWLinkTest, CallbackIdsCycleOneTo255AndNeverHandOutZero) {
  std::vector<int> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(link_.GetRID());
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[254], 255);
  EXPECT_EQ(ids[255], 1);
  EXPECT_EQ(ids[510], 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
}

// The controller stopped after four bytes of a frame of LEN 0x7F; the
// driver then sends a request and the controller answers it with its ACK
// and response.
TEST_F(ZWLinkTest, FrameLeftHalfSentIsGivenUpAfterItsTime) {
  struct Case {
    std::chrono::milliseconds answeredAfter;  // from the half frame's SOF
    int ack;
    bool aborted;
  };
  const Case cases[] = {
      // Still within its time: the ACK is taken as the frame's next byte.
      {std::chrono::milliseconds(1400), kAckTimeout, false},
      {std::chrono::milliseconds(1501), kAckOk, true},
  };
  for (const Case& c : cases) {
    cZWLink link;
    ControllerEnd controller;
    link.SetDescriptor(controller.DriverDescriptor());
    link.SetAckTimeout(std::chrono::milliseconds(50));
    const auto start = cZWLink::Clock::now();
    auto now = start;
    link.SetClock([&] { return now; });
    const auto cut = Hex("01 7F 00 04");
    link.Input(cut);
    now = start + c.answeredAfter;
    controller.Answer("06 01 04 01 13 01 E8");
    EXPECT_EQ(link.WaitForAck(), c.ack) << c.answeredAfter.count();
    EXPECT_EQ(HasLog(Logs(), "Frame not complete 1500 ms after its SOF; aborted."), c.aborted)
        << c.answeredAfter.count();
    if (c.ack != kAckOk) continue;
    EXPECT_EQ(link.WaitForResponse(kRFsent), kAckOk);
    // Neither ACK nor NAK for the given-up frame; the ACK of the response.
    EXPECT_EQ(controller.Sent(), "06");
  }
}

TEST_F(ZWLinkTest, WaitGivesUpAHalfFrameWhenItsTimeRunsOut) {
  // The frame is 1450 ms old when the wait begins: the wait wakes up to give
  // it up and then waits out its own time.
  const auto offset = std::chrono::milliseconds(1450);
  bool late = false;
  link_.SetClock([&] { return cZWLink::Clock::now() + (late ? offset : std::chrono::milliseconds(0)); });
  link_.SetAckTimeout(std::chrono::milliseconds(300));
  Input("01 7F 00 04");
  late = true;
  EXPECT_EQ(link_.WaitForAck(), kAckTimeout);
  EXPECT_FALSE(link_.Receiver().InFrame());
  EXPECT_TRUE(HasLog(Logs(), "Frame not complete 1500 ms after its SOF; aborted."));
  EXPECT_EQ(controller_.Sent(), "");
}

// A frame with a bad checksum is refused with a NAK at once, so that the
// controller sends it again without waiting out its ACK wait; stray bytes
// and impossible lengths are dropped without an answer.
TEST_F(ZWLinkTest, ReceivedFramesAreAcknowledgedWhenGoodAndRefusedWhenBad) {
  Input("01 03 01 05 F9 18 01 00 01 03 01 05 F8");
  EXPECT_EQ(handled_, std::vector<std::string>{"01 03 01 05 F8"});
  EXPECT_EQ(controller_.Sent(), "15 06");
  const auto logs = Logs();
  EXPECT_TRUE(HasLog(logs, "Checksum error in received packet."));
  EXPECT_TRUE(HasLog(logs, "Received CANcel."));
  EXPECT_TRUE(HasLog(logs, "Frame length 0 out of range, frame dropped."));
}

TEST_F(ZWLinkTest, StartUpFlushDropsWhatWaitsAndSendsNothing) {
  controller_.Answer("15 01 03 01");
  link_.ZWInit();
  EXPECT_EQ(controller_.Sent(), "");
  Input("01 03 01 05 F8");
  EXPECT_EQ(handled_, std::vector<std::string>{"01 03 01 05 F8"});
}

}  // namespace
