// meshline end to end: the program against a fake host and a fake
// serial-API controller, over a pseudo-terminal and over loopback TCP (one
// body per behaviour, run on both transports).
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/c_host_checks.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_zwave_controller.h"
#include "tests/support/hex_text.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

using Controller = FakeZWaveController;
using Bytes = Controller::Bytes;

const std::string kTag = "zwave: ";
std::string Log(const std::string& text) { return kTag + text; }

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) { return NameOf(info.param); }

// A host command for a node: command letter in byte 8, node in byte 10,
// level in byte 11.
std::string NodeCommand(char command, std::uint8_t node, std::uint8_t level = 0) {
  CHostFields fields;
  fields.interfaceType = 'Z';
  fields.command = static_cast<std::uint8_t>(command);
  fields.unit = node;
  fields.level = level;
  return EncodeCHostPacket(fields);
}

// CCM with the level byte (byte 11) set.
std::string CcmWithLevel(char letter, std::uint8_t level) {
  return EncodeCCcm(letter, std::string("0\0", 2) + static_cast<char>(level));
}

std::string LevelReport(int command, int node, int level) {
  return std::string("Za\0Zx\x80\0", 7).insert(1, 1, '\x10') + static_cast<char>(command) +
         static_cast<char>(node) + '\0' + static_cast<char>(level) + "   \r";
}

bool IsFrame(const Bytes& frame, const std::string& hexPrefix) {
  return AsHex(frame).rfind(hexPrefix, 0) == 0;
}

// CPU seconds (user and system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
    if (i == 15) break;
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The driver against the fake controller over one transport.
class MeshlineFixture : public ::testing::Test {
 protected:
  virtual Transport TransportUsed() const = 0;

  void SetUp() override {
    device_ = MakeLineDevice(TransportUsed());
    ASSERT_TRUE(device_->IsReady());
    controller_ = std::make_unique<Controller>(*device_);
    controller_->AddNode({.id = 5, .basic = 4, .generic = 0x10, .specific = 1});
    controller_->AddNode({.id = 8, .basic = 4, .generic = 0x11, .specific = 1});
    controller_->AddNode({.id = 12, .basic = 3, .generic = 0x20, .specific = 1, .listening = false});
  }
  void TearDown() override {
    if (controller_) controller_->Stop();
  }

  // Starts meshline and waits until it has discovered the network.
  void Start() {
    Launch();
    // Something left over in the controller, for the start-up flush.
    ASSERT_TRUE(controller_->SendRaw({0x15}));
    ASSERT_TRUE(packets_.WaitForLog(Log("Ready !"))) << packets_.Transcript() << driver_->Output();
    // The discovery is over once every node's protocol information has
    // been answered and the answer acknowledged (one ACK for the node list,
    // one per node). A busy machine may make the driver ask again.
    const std::size_t nodes = controller_->NodeCount();
    ASSERT_TRUE(host_.WaitUntil([&] {
      std::size_t asked = 0;
      for (const Bytes& f : controller_->Frames()) asked += IsFrame(f, "01 04 00 41") ? 1 : 0;
      return asked >= nodes && controller_->AcksReceived() >= static_cast<int>(nodes) + 1;
    })) << packets_.Transcript();
  }

  // Starts meshline and the controller; the driver then flushes the
  // controller's queue, which holds nothing yet.
  void Launch() {
    // Position 5 is not read; with "IP" the controller's address and port
    // close the line.
    const auto line = device_->CommandLine(ProgramPath("meshline"),
                                           {"127.0.0.1", std::to_string(host_.Port()), "zstick", "-"},
                                           DeviceAt::LastTwo);
    driver_ = std::make_unique<DriverProcess>(line);
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    ASSERT_EQ(host_.ReadGreeting(), "Hello from zwave: zstick");
    ASSERT_TRUE(device_->AwaitDriver());
    controller_->Start();
  }

  void Send(const std::string& packet) { ASSERT_TRUE(host_.Send(packet)); }

  // The answer to a host command (the packet comes back with its header).
  std::optional<CPacket> Answer() {
    return packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; });
  }
  std::optional<CPacket> Report() {
    return packets_.WaitFor([](const CPacket& p) { return p.kind == 'Z'; });
  }

  void Quit() {
    Send(EncodeCCcm('Q'));
    EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  }

  FakeHost host_;
  CPacketStream packets_{host_};
  std::unique_ptr<LineDevice> device_;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<DriverProcess> driver_;
};

class MeshlineE2ETest : public MeshlineFixture, public ::testing::WithParamInterface<Transport> {
 protected:
  Transport TransportUsed() const override { return GetParam(); }
};

TEST_P(MeshlineE2ETest, StartUpDiscoversTheNetwork) {
  Start();
  std::vector<std::string> asked;
  for (const Bytes& frame : controller_->Frames()) asked.push_back(AsHex(frame).substr(0, 11));
  const std::vector<std::string> expected = {"01 03 00 02", "01 04 00 41", "01 04 00 41", "01 04 00 41",
                                             "01 04 00 41"};
  EXPECT_EQ(asked, expected);
  for (const char* text : {"Found BASIC_TYPE_STATIC_CONTROLLER at node: 1", "Found BASIC_TYPE_ROUTING_SLAVE at node: 5",
                           "Node is also GENERIC_TYPE_SWITCH_BINARY.", "Node is also GENERIC_TYPE_SWITCH_MULTILEVEL.",
                           "Found BASIC_TYPE_SLAVE at node: 12", "Node is also GENERIC_TYPE_SENSOR_BINARY."}) {
    ASSERT_TRUE(HostGotLog(packets_, Log(text), 2));
  }
  Quit();
}

TEST_P(MeshlineE2ETest, NodeCommandsAreAnsweredWhenTheNodeConfirms) {
  controller_->AddNode({.id = 20, .callback = Controller::Callback::kNoAck});
  controller_->AddNode({.id = 21, .callback = Controller::Callback::kFailed});
  controller_->AddNode({.id = 22, .callback = Controller::Callback::kNotIdle});
  controller_->AddNode({.id = 23, .callback = Controller::Callback::kNoRoute});
  Start();
  struct Case {
    char command;
    std::uint8_t node;
    std::uint8_t level;
    std::string frame;  // what the controller receives, without callback id and checksum
    int code;
  };
  const Case cases[] = {
      {'2', 5, 0, "01 0A 00 13 05 03 20 01 FF 05", 0},
      {'3', 5, 0, "01 0A 00 13 05 03 20 01 00 05", 0},
      {'A', 8, 40, "01 0A 00 13 08 03 20 01 28 05", 0},
      {'F', 8, 0, "01 09 00 13 08 02 20 02 05", 0},
      {'2', 20, 0, "01 0A 00 13 14 03 20 01 FF 05", 6},
      // The controller could not send at all: failed, radio busy, no route.
      {'2', 21, 0, "01 0A 00 13 15 03 20 01 FF 05", 1},
      {'3', 22, 0, "01 0A 00 13 16 03 20 01 00 05", 1},
      {'A', 23, 9, "01 0A 00 13 17 03 20 01 09 05", 1},
  };
  for (const Case& c : cases) {
    const std::string command = NodeCommand(c.command, c.node, c.level);
    Send(command);
    const auto answer = Answer();
    ASSERT_TRUE(answer) << c.command << "\n" << packets_.Transcript();
    std::string expected = command;
    expected[7] = static_cast<char>(c.code);
    expected[9] = static_cast<char>(c.node);
    EXPECT_EQ(answer->raw, expected) << c.command;
    EXPECT_TRUE(controller_->WaitForFrame([&](const Bytes& f) { return IsFrame(f, c.frame); })) << c.frame;
  }
  // The status request's report of level 40 is what the driver already
  // knows from the confirmed set: nothing reaches the host.
  EXPECT_FALSE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'Z'; }, std::chrono::milliseconds(300)));
  Quit();
}

TEST_P(MeshlineE2ETest, NodeReportReachesTheHost) {
  Start();
  ASSERT_TRUE(controller_->SendLevelReport(8, 20));
  const auto report = Report();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, LevelReport('4', 8, 20));
  ASSERT_TRUE(controller_->SendFrame({0x00, 0x04, 0x00, 0x05, 0x03, 0x25, 0x03, 0xFF}));
  const auto on = Report();
  ASSERT_TRUE(on) << packets_.Transcript();
  EXPECT_EQ(on->raw, LevelReport('2', 5, 255));
  Quit();
}

TEST_P(MeshlineE2ETest, BadFramesAreDroppedAndTheNextIsReceived) {
  Start();
  const int acksBefore = controller_->AcksReceived();
  Bytes badChecksum = Controller::MakeFrame({0x00, 0x04, 0x00, 0x05, 0x03, 0x20, 0x03, 0x11});
  badChecksum.back() ^= 0x01;
  ASSERT_TRUE(controller_->SendRaw(badChecksum));
  ASSERT_TRUE(controller_->SendRaw({0x01, 0x00}));  // LEN 0
  ASSERT_TRUE(controller_->SendRaw({0x01, 0xFF}));  // LEN 0xFF
  ASSERT_TRUE(controller_->SendRaw({0x18}));        // a stray CAN
  ASSERT_TRUE(controller_->SendLevelReport(5, 0x22));
  const auto report = Report();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, LevelReport('4', 5, 0x22));
  // Only the good frame is acknowledged; the frame with a bad checksum is
  // refused, the other bytes dropped without an answer.
  EXPECT_TRUE(host_.WaitUntil([&] { return controller_->AcksReceived() >= acksBefore + 1; }));
  Quit();
  EXPECT_EQ(controller_->AcksReceived(), acksBefore + 1);
  EXPECT_EQ(controller_->NaksReceived(), 1);
}

// A report damaged on the line is refused with a NAK at once, wherever the
// driver stands, so the controller sends it again after its short pause
// instead of waiting out its ACK wait (1.6 s) first: after its pause of
// 110 ms.
TEST_P(MeshlineE2ETest, DamagedReportIsRefusedAtOnceAndItsResendTaken) {
  Start();
  controller_->SetRetransmission(std::chrono::milliseconds(1600), std::chrono::milliseconds(10),
                                 std::chrono::milliseconds(100));
  const int naksBefore = controller_->NaksReceived();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(controller_->SendFrameCorruptedOnce({0x00, 0x04, 0x00, 0x05, 0x03, 0x20, 0x03, 0x23}));
  const auto report = Report();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(report->raw, LevelReport('4', 5, 0x23));
  EXPECT_EQ(controller_->NaksReceived(), naksBefore + 1);
  EXPECT_EQ(controller_->FramesNotAcknowledged(), 1);
  Quit();
}

TEST_P(MeshlineE2ETest, ControllerFrameInPlaceOfTheAckIsReceivedAndTheCommandSentAgain) {
  Start();
  controller_->SetNextSendData(Controller::NextSendData::kCollision, {0x00, 0x04, 0x00, 0x08, 0x03, 0x20, 0x03, 0x4D});
  Send(NodeCommand('2', 5));
  const auto report = Report();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, LevelReport('4', 8, 0x4D));
  const auto answer = Answer();
  ASSERT_TRUE(answer) << packets_.Transcript();
  EXPECT_EQ(answer->Byte(7), 0);
  int tries = 0;
  for (const Bytes& f : controller_->Frames()) tries += IsFrame(f, "01 0A 00 13 05 03 20 01 FF 05") ? 1 : 0;
  EXPECT_EQ(tries, 2);
  Quit();
}

TEST_P(MeshlineE2ETest, ControllerFrameBeforeTheResponseIsAnsweredAfterIt) {
  Start();
  controller_->SetNextSendData(Controller::NextSendData::kFrameBeforeResponse,
                              {0x00, 0x04, 0x00, 0x0C, 0x02, 0x84, 0x07});
  Send(NodeCommand('3', 5));
  const auto answer = Answer();
  ASSERT_TRUE(answer) << packets_.Transcript();
  EXPECT_EQ(answer->Byte(7), 0);
  EXPECT_EQ(answer->Byte(9), 5);
  // The node that woke up is told that nothing waits for it.
  EXPECT_TRUE(
      controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 09 00 13 0C 02 84 08 05 00 62"); }));
  Quit();
}

TEST_P(MeshlineE2ETest, CommandsTheControllerDoesNotTakeAreSentAgainThenEchoedWithTheReason) {
  Start();
  struct Case {
    const char* name;
    Controller::NextSendData next;
    int times;  // tries the controller treats so
    int code;
    int tries;  // frames the driver writes
  };
  const Case cases[] = {
      {"CAN once", Controller::NextSendData::kCan, 1, 0x00, 2},
      {"no ACK once", Controller::NextSendData::kSilent, 1, 0x00, 2},
      {"NAK to every try", Controller::NextSendData::kNak, 4, 0x01, 4},
      {"refused", Controller::NextSendData::kRefuse, 1, 0x08, 1},
  };
  std::uint8_t level = 0;
  for (const Case& c : cases) {
    controller_->SetNextSendData(c.next, {}, c.times);
    const std::size_t framesBefore = controller_->Frames().size();
    Send(NodeCommand('A', 5, ++level));
    // Pauses of 1.1, 2.1 and 3.1 s come before the three retransmissions.
    const auto answer = packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::seconds(15));
    ASSERT_TRUE(answer) << c.name << "\n" << packets_.Transcript();
    EXPECT_EQ(answer->Byte(7), c.code) << c.name;
    const auto frames = controller_->Frames();
    EXPECT_EQ(frames.size() - framesBefore, static_cast<std::size_t>(c.tries)) << c.name;
  }
  // Unknown commands and nodes outside the network are refused at once.
  for (const std::string& refused : {NodeCommand('9', 5), NodeCommand('2', 0), NodeCommand('2', 233)}) {
    Send(refused);
    const auto answer = Answer();
    ASSERT_TRUE(answer) << packets_.Transcript();
    EXPECT_EQ(answer->Byte(7), 3);
  }
  Quit();
}

// The node's callback comes late; meanwhile the driver's own answer to a
// node that woke up is refused, or another node reports its level. Neither
// ends the held command: it is answered once, by its callback.
TEST_P(MeshlineE2ETest, HeldCommandIsAnsweredOnceByItsOwnCallback) {
  controller_->AddNode({.id = 9, .callback = Controller::Callback::kNone});
  Start();
  Send(EncodeCCcm('D'));
  ASSERT_TRUE(packets_.WaitForLog(Log("Entering Debug Mode"))) << packets_.Transcript();
  struct Case {
    const char* name;
    Controller::NextSendData next;  // for the command itself
    bool wakeUp;                    // the frame is a wake-up, whose answer is refused; else node 7's report
  };
  const Case cases[] = {
      {"the wake-up answer refused", Controller::NextSendData::kFrameAfterResponse, true},
      {"another node's report while held", Controller::NextSendData::kFrameAfterResponse, false},
      {"another node's report before the response", Controller::NextSendData::kFrameBeforeResponse, false},
  };
  std::uint8_t level = 0x30;
  for (const Case& c : cases) {
    // Each report of node 7 carries a new level, so that it goes out.
    const Bytes frame = c.wakeUp ? Bytes{0x00, 0x04, 0x00, 0x0C, 0x02, 0x84, 0x07}
                                 : Bytes{0x00, 0x04, 0x00, 0x07, 0x03, 0x20, 0x03, ++level};
    controller_->SetNextSendData(c.next, frame);
    if (c.wakeUp) controller_->SetNextSendData(Controller::NextSendData::kRefuse);
    const std::size_t framesBefore = controller_->Frames().size();
    Send(NodeCommand('2', 9));
    if (c.wakeUp) {
      ASSERT_TRUE(packets_.WaitForLog(Log("Packet failed to be transmitted to the RF domain")))
          << c.name << "\n" << packets_.Transcript();
      ASSERT_TRUE(controller_->WaitForFrame(
          [](const Bytes& f) { return IsFrame(f, "01 09 00 13 0C 02 84 08 05"); }));
    } else {
      const auto report = Report();
      ASSERT_TRUE(report) << c.name << "\n" << packets_.Transcript();
      EXPECT_EQ(report->raw, LevelReport('4', 7, level)) << c.name;
    }
    EXPECT_FALSE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::milliseconds(300)))
        << c.name << "\n" << packets_.Transcript();
    std::uint8_t callbackId = 0;
    const auto frames = controller_->Frames();
    for (std::size_t i = framesBefore; i < frames.size(); ++i) {
      if (IsFrame(frames[i], "01 0A 00 13 09 03 20 01 FF 05")) callbackId = frames[i][10];
    }
    ASSERT_NE(callbackId, 0) << c.name;
    ASSERT_TRUE(controller_->SendFrame({0x00, 0x13, callbackId, 0x00}));
    const auto answer = Answer();
    ASSERT_TRUE(answer) << c.name << "\n" << packets_.Transcript();
    EXPECT_EQ(answer->Byte(7), 0) << c.name;
    EXPECT_EQ(answer->Byte(9), 9) << c.name;
  }
  EXPECT_FALSE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::milliseconds(300)));
  Quit();
}

TEST_P(MeshlineE2ETest, AddAndRemoveNodes) {
  Start();
  Send(CcmWithLevel('a', 1));
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 04 00 4A 81"); }));
  ASSERT_TRUE(packets_.WaitForLog(Log("Ready to add node -- push button !"))) << packets_.Transcript();
  ASSERT_TRUE(controller_->PushButtonToAdd({.id = 14, .basic = 4, .generic = 0x08, .specific = 0x03}));
  for (const char* text : {"Found node, should discover soon.", "Adding node ID :  14",
                           "Found Setback schedule thermostat.", "Add node status done."}) {
    ASSERT_TRUE(packets_.WaitForLog(Log(text))) << text << "\n" << packets_.Transcript();
  }
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 03 00 05"); }));
  // The new node is discovered once add mode has ended.
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 04 00 41 0E"); }));
  ASSERT_TRUE(packets_.WaitForLog(Log("Node is also GENERIC_TYPE_THERMOSTAT."))) << packets_.Transcript();

  Send(EncodeCCcm('r'));
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 04 00 4B 01"); }));
  ASSERT_TRUE(packets_.WaitForLog(Log("Ready to delete node -- push button !"))) << packets_.Transcript();
  ASSERT_TRUE(controller_->PushButtonToRemove(14));
  ASSERT_TRUE(packets_.WaitForLog(Log("Deleting node ID :  14"))) << packets_.Transcript();
  ASSERT_TRUE(packets_.WaitForLog(Log("Remove node status done"))) << packets_.Transcript();
  Quit();
}

TEST_P(MeshlineE2ETest, RawFramesAndDirectFunctions) {
  Start();
  const int acks = controller_->AcksReceived();
  Send(EncodeCRawData("030020"));  // the controller's own node id
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return AsHex(f) == "01 03 00 20 DC"; }));
  ASSERT_TRUE(host_.WaitUntil([&] { return controller_->AcksReceived() > acks; }));
  // The wake-up interval names the controller's node id learned above.
  Send(EncodeCRawData("FF0408000E10"));
  ASSERT_TRUE(packets_.WaitForLog(Log("Direct function call"))) << packets_.Transcript();
  ASSERT_TRUE(packets_.WaitForLog(Log("Setting wakeup period for node: 8 to 3600"))) << packets_.Transcript();
  // No callback is asked for a frame the node does not answer.
  EXPECT_TRUE(controller_->WaitForFrame(
      [](const Bytes& f) { return IsFrame(f, "01 0D 00 13 08 06 84 04 00 0E 10 01 05 00"); }));
  // A status request carries a callback id, and the node's answer reaches
  // the host.
  Send(EncodeCRawData("FF0205"));
  EXPECT_TRUE(controller_->WaitForFrame(
      [](const Bytes& f) { return IsFrame(f, "01 09 00 13 05 02 20 02 05") && f[9] != 0; }));
  const auto report = Report();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, LevelReport('3', 5, 0));
  EXPECT_EQ(controller_->MalformedSendData(), 0);
  Send(EncodeCRawData("0300G0"));
  EXPECT_TRUE(packets_.WaitForLog(Log("Raw frame text with a character that is not hexadecimal; refused.")));
  // Raw frames are never echoed.
  EXPECT_FALSE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::milliseconds(200)));
  Quit();
}

// Ends the controller's side and checks that the driver ends as it should,
// after answering `answer` when there is one: the answer comes before the
// driver's last line.
void ExpectEndOnControllerLost(FakeZWaveController& controller, LineDevice& device, CPacketStream& packets,
                               DriverProcess& driver, const std::optional<std::string>& answer) {
  controller.Stop();
  device.GoAway();
  const std::string lastLine = Log("Quitting. Unspecified response from zwave port read.");
  ASSERT_TRUE(packets.WaitForLog(lastLine)) << packets.Transcript();
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
  std::vector<std::string> seen;
  for (const CPacket& p : packets.Pump()) {
    if (p.kind == 'X') seen.push_back(p.raw);
    if (p.IsLog() && p.text == lastLine) seen.push_back("last line");
  }
  std::vector<std::string> expected;
  if (answer) expected.push_back(*answer);
  expected.push_back("last line");
  EXPECT_EQ(seen, expected);
}

TEST_P(MeshlineE2ETest, ControllerGoingAwayEndsTheDriver) {
  Start();
  ExpectEndOnControllerLost(*controller_, *device_, packets_, *driver_, std::nullopt);
}

// The host hears that its command came to nothing (7: the controller's
// stream ended) before the driver ends.
TEST_P(MeshlineE2ETest, ControllerLostInTheMiddleOfACommand) {
  Start();
  controller_->SetNextSendData(Controller::NextSendData::kSilent);
  const std::string command = NodeCommand('2', 5);
  Send(command);
  ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 0A 00 13 05 03 20 01 FF"); }));
  std::string answer = command;
  answer[7] = 7;
  ExpectEndOnControllerLost(*controller_, *device_, packets_, *driver_, answer);
}

TEST_P(MeshlineE2ETest, ControllerLostWhileACommandIsHeld) {
  controller_->AddNode({.id = 30, .callback = Controller::Callback::kNone});
  Start();
  const int acks = controller_->AcksReceived();
  const std::string command = NodeCommand('3', 30);
  Send(command);
  // Held once the controller's response to it has been acknowledged.
  ASSERT_TRUE(host_.WaitUntil([&] { return controller_->AcksReceived() > acks; }));
  std::string answer = command;
  answer[7] = 7;
  answer[9] = 30;
  ExpectEndOnControllerLost(*controller_, *device_, packets_, *driver_, answer);
}

INSTANTIATE_TEST_SUITE_P(Transports, MeshlineE2ETest, ::testing::ValuesIn(kLineTransports), TransportName);

class MeshlinePtyTest : public MeshlineE2ETest {};

// A command held for its node keeps the host's next packet waiting for five
// seconds, in a wait that costs no CPU.
TEST_P(MeshlinePtyTest, HeldCommandHoldsTheHostWithoutSpinning) {
  controller_->AddNode({.id = 30, .callback = Controller::Callback::kNone});
  Start();
  const double cpuBefore = CpuSeconds(driver_->Pid());
  const auto sent = std::chrono::steady_clock::now();
  Send(NodeCommand('2', 30));
  Send(NodeCommand('2', 5));
  // The held command is let go after five seconds; when the next one is
  // held, the first is answered as one whose node did not confirm.
  const auto answer = packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::seconds(10));
  ASSERT_TRUE(answer) << packets_.Transcript();
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(answer->Byte(9), 30);
  EXPECT_EQ(answer->Byte(7), 6);
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(CpuSeconds(driver_->Pid()) - cpuBefore, 0.3);
  const auto second = Answer();
  ASSERT_TRUE(second) << packets_.Transcript();
  EXPECT_EQ(second->Byte(9), 5);
  EXPECT_EQ(second->Byte(7), 0);
  Quit();
}

// A controller answers no callback for id 0: every command of a long run
// is answered by its own callback. (On the pseudo-terminal only: the run is
// about the ids, and the fake controller's small writes make it slow over
// TCP.)
TEST_P(MeshlinePtyTest, CallbackIdsSkipZeroOverALongRun) {
  Start();
  for (int n = 0; n < 300; ++n) {
    const std::string command = NodeCommand('A', 8, static_cast<std::uint8_t>(1 + n % 99));
    Send(command);
    const auto answer = Answer();
    ASSERT_TRUE(answer) << n << "\n" << packets_.Transcript();
    ASSERT_EQ(answer->Byte(7), 0) << n;
  }
  int sets = 0;
  for (const Bytes& frame : controller_->Frames()) {
    if (!IsFrame(frame, "01 0A 00 13 08 03 20 01")) continue;
    ++sets;
    EXPECT_NE(frame[10], 0) << AsHex(frame);
  }
  EXPECT_EQ(sets, 300);
  Quit();
}

// The controller stopped after four bytes of a long frame. Once the frame's
// 1500 ms are over it is given up (no NAK), and the next command's ACK and
// response are taken for what they are.
TEST_P(MeshlinePtyTest, FrameLeftHalfSentDoesNotSwallowTheNextAnswers) {
  Start();
  Send(EncodeCCcm('D'));
  ASSERT_TRUE(packets_.WaitForLog(Log("Entering Debug Mode"))) << packets_.Transcript();
  const int naks = controller_->NaksReceived();
  ASSERT_TRUE(controller_->SendRaw({0x01, 0x7F, 0x00, 0x04}));
  ASSERT_TRUE(packets_.WaitForLog(Log("Frame not complete 1500 ms after its SOF; aborted.")))
      << packets_.Transcript();
  const auto sent = std::chrono::steady_clock::now();
  Send(NodeCommand('2', 5));
  const auto answer = Answer();
  ASSERT_TRUE(answer) << packets_.Transcript();
  EXPECT_EQ(answer->Byte(7), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  EXPECT_EQ(controller_->NaksReceived(), naks);
  Quit();
}

// BASIC reports of nodes 20 to 23 (every level new for its node) stream in
// at 100 a second while the controller refuses a command once with CAN, so
// that the driver pauses 1.1 s before it sends the command again: every
// report the controller saw acknowledged reaches the host, in order. The
// reports fill the pause and stop once the command's next try has reached
// the controller: a try that crossed a report still on its way is dropped
// with a CAN and sent again after it, so the command is taken whatever the
// machine's load does to the timing.
TEST_P(MeshlinePtyTest, ReportsDuringARetransmittedCommandAllReachTheHost) {
  Start();
  controller_->SetNextSendData(Controller::NextSendData::kCan);
  Send(NodeCommand('2', 5));
  const auto isTry = [](const Bytes& f) { return IsFrame(f, "01 0A 00 13 05"); };
  ASSERT_TRUE(controller_->WaitForFrame(isTry));
  const auto tries = [&] {
    const std::vector<Bytes> frames = controller_->Frames();
    return std::count_if(frames.begin(), frames.end(), isTry);
  };
  std::atomic<bool> answered{false};
  int sent = 0;
  std::thread reporter([&] {
    const auto period = std::chrono::milliseconds(10);
    const auto start = std::chrono::steady_clock::now() + period / 2;
    while (!answered && tries() < 2) {
      std::this_thread::sleep_until(start + sent * period);
      controller_->SendLevelReport(static_cast<std::uint8_t>(20 + sent % 4),
                                   static_cast<std::uint8_t>(1 + (sent / 4) % 99));
      ++sent;
    }
  });
  const auto answer = packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::seconds(10));
  answered = true;
  reporter.join();
  ASSERT_TRUE(answer) << packets_.Transcript();
  ASSERT_TRUE(controller_->WaitUntilAllSent());
  std::vector<std::pair<int, int>> delivered;
  for (const Bytes& frame : controller_->FramesDelivered()) {
    if (IsFrame(frame, "01 09 00 04 00") && frame[7] == 0x20) delivered.emplace_back(frame[5], frame[9]);
  }
  std::vector<std::pair<int, int>> atHost;
  EXPECT_TRUE(host_.WaitUntil([&] {
    atHost.clear();
    for (const CPacket& p : packets_.Pump()) {
      if (p.kind == 'Z' && p.Byte(9) >= 20) atHost.emplace_back(p.Byte(9), p.Byte(11));
    }
    return atHost.size() >= delivered.size();
  }));
  EXPECT_EQ(static_cast<int>(delivered.size()), sent);
  EXPECT_GT(sent, 50) << "reports all through the pause";
  EXPECT_EQ(atHost, delivered);
  EXPECT_EQ(controller_->FramesGivenUp(), 0);
  EXPECT_EQ(answer->Byte(7), 0);  // taken at a later try
  Quit();
}

// Idle turns count the controller's silence by the clock: at a polling
// rate of one second the controller is pinged within about a second, while
// the host is silent and while it sends a packet every 200 ms that does not
// reach the controller.
TEST_P(MeshlinePtyTest, IdleTurnsPingTheControllerWhetherTheHostIsSilentOrNot) {
  Start();
  Send(CcmWithLevel('l', 1));
  ASSERT_TRUE(packets_.WaitForLog(Log("Polling has been started at requested rate"))) << packets_.Transcript();
  struct Case { const char* name; bool chatty; };
  const Case cases[] = {{"silent host", false}, {"host sending every 200 ms", true}};
  for (const Case& c : cases) {
    const int before = controller_->BadFrames();
    const auto start = std::chrono::steady_clock::now();
    while (controller_->BadFrames() == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
      if (c.chatty) Send(EncodeCCcm('D'));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // A ping within about one idle turn and the wait for the ping before.
    EXPECT_GT(controller_->BadFrames(), before) << c.name << "\n" << packets_.Transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << c.name;
  }
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Pty, MeshlinePtyTest, ::testing::Values(Transport::Pty), TransportName);

// Where the driver waits for its controller when the host's quit comes.
enum class ControllerWait { kStartUpFlush, kAck, kRetransmissionPause, kResponse, kCallback };

struct QuitCase {
  const char* name;
  ControllerWait wait;
};
inline void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class MeshlineQuitInAWaitTest : public MeshlineFixture, public ::testing::WithParamInterface<QuitCase> {
 protected:
  Transport TransportUsed() const override { return Transport::Pty; }
};

// Every wait watches the host: the quit ends the driver within 2 s,
// wherever it stands (the longest waits are 5 s for the start-up flush,
// 12.7 s for a command the controller never acknowledges, 30 s for a
// response and for a callback), and the command it was carrying out is
// not answered.
TEST_P(MeshlineQuitInAWaitTest, QuitIsObeyedWithinTwoSeconds) {
  const ControllerWait wait = GetParam().wait;
  controller_->AddNode({.id = 30, .callback = Controller::Callback::kNone});
  if (wait == ControllerWait::kStartUpFlush) {
    // Nothing for the flush: the driver waits up to 5 s for its controller.
    Launch();
  } else {
    Start();
    switch (wait) {
      case ControllerWait::kAck: controller_->SetNextSendData(Controller::NextSendData::kSilent, {}, 4); break;
      case ControllerWait::kRetransmissionPause:
        controller_->SetNextSendData(Controller::NextSendData::kCan, {}, 4);
        break;
      case ControllerWait::kResponse: controller_->SetNextSendData(Controller::NextSendData::kAckOnly); break;
      case ControllerWait::kCallback:
      case ControllerWait::kStartUpFlush: break;
    }
    const int acks = controller_->AcksReceived();
    Send(NodeCommand('2', 30));
    ASSERT_TRUE(controller_->WaitForFrame([](const Bytes& f) { return IsFrame(f, "01 0A 00 13 1E 03 20 01 FF"); }));
    if (wait == ControllerWait::kCallback) {
      // Held once the controller's response has been acknowledged.
      ASSERT_TRUE(host_.WaitUntil([&] { return controller_->AcksReceived() > acks; }));
    }
  }
  const auto quitAt = std::chrono::steady_clock::now();
  Send(EncodeCCcm('Q'));
  ExpectHostLinkClosedWithin(host_, *driver_, quitAt, std::chrono::seconds(2));
  EXPECT_TRUE(packets_.WaitForLog(Log(" service function has been asked to quit."))) << packets_.Transcript();
  EXPECT_FALSE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; }, std::chrono::milliseconds(100)));
}

INSTANTIATE_TEST_SUITE_P(Waits, MeshlineQuitInAWaitTest,
                         ::testing::Values(QuitCase{"StartUpFlush", ControllerWait::kStartUpFlush},
                                           QuitCase{"Ack", ControllerWait::kAck},
                                           QuitCase{"RetransmissionPause", ControllerWait::kRetransmissionPause},
                                           QuitCase{"Response", ControllerWait::kResponse},
                                           QuitCase{"Callback", ControllerWait::kCallback}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// Quitting leaves the port as the driver set it (raw, 115200 baud): the
// device is not closed on "Q".
TEST(MeshlinePortTest, QuitLeavesThePortAsItWasSet) {
  PtyDevice pty;
  FakeHost host;
  ASSERT_TRUE(pty.IsOpen());
  ASSERT_TRUE(pty.Write("\x15"));  // something left over for the start-up flush
  DriverProcess driver({ProgramPath("meshline"), pty.SlavePath(), "127.0.0.1", std::to_string(host.Port()), "z"});
  ASSERT_TRUE(host.Accept());
  host.ReadGreeting();
  CPacketStream packets(host);
  ASSERT_TRUE(packets.WaitForLog(Log("Ready !"))) << packets.Transcript();
  ASSERT_TRUE(host.Send(EncodeCCcm('Q')));
  EXPECT_TRUE(packets.WaitForLog(Log(" service function has been asked to quit.")));
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
  const termios settings = pty.Settings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(settings.c_lflag & ICANON, 0u);
}

TEST(MeshlineCommandLineTest, BannerAndTooFewArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {{}, "Zwave PNX version 1.0\r", 0},
      {{"ttyUSB0", "127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> line = {ProgramPath("meshline")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    EXPECT_EQ(driver.Output(), c.output);
  }
}

TEST(MeshlineCommandLineTest, DeviceThatCannotBeOpened) {
  {
    FakeHost host;
    DriverProcess driver({ProgramPath("meshline"), "/dev/pnx-no-such-port", "127.0.0.1", std::to_string(host.Port()), "z"});
    ASSERT_TRUE(host.Accept());
    host.ReadGreeting();
    CPacketStream packets(host);
    EXPECT_TRUE(packets.WaitForLog(Log("Could not open the specified port"))) << packets.Transcript();
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
  }
  {
    FakeHost host;
    TcpDevice refusing(TcpDevice::Mode::kRefuse);
    DriverProcess driver({ProgramPath("meshline"), "IP", "127.0.0.1", std::to_string(host.Port()), "z", "-",
                          "127.0.0.1", std::to_string(refusing.Port())});
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
    EXPECT_EQ(driver.Output(), "Unable to open a socket for the Vizia.\n");
  }
}

}  // namespace
}  // namespace testsupport
