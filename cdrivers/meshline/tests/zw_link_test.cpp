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
      {"longer response", Bytes(Frame("01 05 01 13 01 E9")), kAckMismatch, "15",
       "Expected ACK sequence does not match received."},
      {"bad checksum", "01 04 01 13 01 E9", kAckMismatch, "15", "Expected ACK sequence does not match received."},
      {"stray byte", "18", kAckMismatch, "15", "Expected ACK sequence does not match received."},
  };
  for (const Case& c : cases) {
    cZWLink link;
    ControllerEnd controller;
    link.SetDescriptor(controller.DriverDescriptor());
    if (c.answer.find(' ') != std::string::npos) {
      controller.Answer(c.answer);
    } else {
      controller.Answer(std::vector<std::uint8_t>(c.answer.begin(), c.answer.end()));
    }
    EXPECT_EQ(link.WaitForResponse(kRFsent), c.result) << c.name;
    EXPECT_EQ(controller.Sent(), c.sent) << c.name;
    EXPECT_TRUE(HasLog(Logs(), c.log)) << c.name;
  }
}

TEST_F(ZWLinkTest, FrameBeforeTheResponseIsHandledAfterTheWait) {
  // A wake-up notification from node 12 comes between ACK and response.
  controller_.Answer(Frame("01 08 00 04 00 0C 02 84 07"));
  controller_.Answer("01 04 01 13 01 E8");
  EXPECT_EQ(link_.WaitForResponse(kRFsent), kAckOk);
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(controller_.Sent(), "06 06");
  link_.Deliver();
  EXPECT_EQ(handled_, std::vector<std::string>{AsHex(Frame("01 08 00 04 00 0C 02 84 07"))});
}

// Frames of the controller's own before the response: reports (function
// 04 here) are handled as they come; the others wait, up to the ring's
// room, and those beyond it are not acknowledged, so that the controller
// sends them again instead of believing them delivered.
TEST_F(ZWLinkTest, FramesDuringAWaitAreHandledAtOnceOrKeptOrLeftUnacknowledged) {
  struct Case {
    const char* name;
    int frames;         // the controller's own frames before the response
    bool reports;       // every other one is a report (else none is)
    int handledDuring;  // reports, handled in the wait
    int handledAfter;   // the others, handled after it, oldest first
  };
  // Two rounds that carry the waiting frames round the end of their room,
  // then more than fit.
  const Case cases[] = {
      {"40 waiting", 40, false, 0, 40},
      {"40 more, round the ring's end", 40, false, 0, 40},
      {"70 waiting", 70, false, 0, 64},
      {"140, half of them reports", 140, true, 70, 64},
      {"100, half of them reports", 100, true, 50, 50},
  };
  // Without the debug lines of every frame, which would fill the host link.
  PCT.debugMode = 0;
  link_.SetHandledAtOnce([](std::span<const std::uint8_t> frame) { return frame.size() > 3 && frame[3] == 0x04; });
  int number = 0;
  for (const Case& c : cases) {
    std::vector<std::string> during;
    std::vector<std::string> after;
    int kept = 0;
    for (int i = 0; i < c.frames; ++i) {
      char hex[32];
      const bool report = c.reports && i % 2 == 0;
      std::snprintf(hex, sizeof hex, "01 04 00 %s %02X", report ? "04" : "20", ++number % 256);
      controller_.Answer(Frame(hex));
      if (report) {
        during.push_back(AsHex(Frame(hex)));
      } else if (kept < c.handledAfter) {
        after.push_back(AsHex(Frame(hex)));
        ++kept;
      }
    }
    controller_.Answer("01 04 01 13 01 E8");
    handled_.clear();
    EXPECT_EQ(link_.WaitForResponse(kRFsent), kAckOk) << c.name;
    EXPECT_EQ(handled_, during) << c.name;
    // One ACK for every frame handled or kept, and one for the response.
    const std::size_t acks = during.size() + after.size() + 1;
    std::string expectedAcks;
    for (std::size_t i = 0; i < acks; ++i) expectedAcks += i == 0 ? "06" : " 06";
    EXPECT_EQ(controller_.Sent(), expectedAcks) << c.name;
    handled_.clear();
    link_.Deliver();
    EXPECT_EQ(handled_, after) << c.name;
    EXPECT_EQ(HasLog(Logs(), "Too many frames waiting to be handled; one left unacknowledged for the controller "
                             "to send again."),
              c.handledAfter + c.handledDuring < c.frames)
        << c.name;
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

TEST_F(ZWLinkTest, ReceivedFramesAreAcknowledgedOnlyWhenGood) {
  Input("01 03 01 05 F9 18 01 00 01 03 01 05 F8");
  EXPECT_EQ(handled_, std::vector<std::string>{"01 03 01 05 F8"});
  EXPECT_EQ(controller_.Sent(), "06");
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
