// What may come between a host command's ACK and its response, and how the
// command is answered all the same: the driver in-process against the fake
// controller on a pseudo-terminal, which sends its own frames one at a
// time, first in, first out, each again after its ACK wait until it is
// taken (then given up), and serves one request at a time.
//
// Time runs at a tenth, as in reports_during_command_test.cpp: the
// controller's ACK wait of 1.6 s is 160 ms, its pauses before the three
// retransmissions 110, 210 and 310 ms, the driver's response wait of 30 s
// is 3 s, and frame rates are ten times those of a real network.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/meshline/meshline.h"
#include "cdrivers/meshline/meshline_profile.h"
#include "cdrivers/meshline/tests/controller_pty.h"
#include "cdrivers/meshline/tests/node_commands.h"
#include "runtime/unique_fd.h"
#include "tests/support/background_reader.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_zwave_controller.h"
#include "tests/support/hex_text.h"
#include "tests/support/line_device.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakeZWaveController;
using ControllerBytes = FakeZWaveController::Bytes;

using zwtest::kAckWait;
using zwtest::kPauseBase;
using zwtest::kPauseStep;
using zwtest::OpenRaw;
constexpr auto kResponseWait = 3s;
// The node every command here is for: it takes every command.
constexpr std::uint8_t kNode = 2;

// A node's information, as the controller passes it on: a routing slave
// that is a binary switch. The driver asks such a node for its level.
ControllerBytes NodeInformation(std::uint8_t node) { return {0x00, 0x49, 0x84, node, 0x03, 0x04, 0x10, 0x01}; }

bool IsStatusRequestFor(const ControllerBytes& frame, std::uint8_t node) {
  return testsupport::AsHex(frame).rfind(testsupport::AsHex(ControllerBytes{0x01, 0x09, 0x00, 0x13, node, 0x02, 0x20, 0x02}),
                                         0) == 0;
}

// The driver in-process, the fake controller on the other end of its
// pseudo-terminal, and the host link read in the background.
class Rig {
 public:
  Rig() {
    PCT.debugMode = 0;
    EXPECT_TRUE(hostReader_.Start(host_.HostSide()));
    device_ = testsupport::MakeLineDevice(testsupport::Transport::Pty);
    EXPECT_TRUE(device_->IsReady());
    port_ = OpenRaw(device_->FirstArgument());
    EXPECT_TRUE(port_.valid());
    controller_ = std::make_unique<FakeZWaveController>(*device_);
    controller_->AddNode({.id = kNode});
    controller_->SetRetransmission(kAckWait, kPauseBase, kPauseStep);
    mesh_.Initialise();
    mesh_.Link().SetDescriptor(port_.get());
    mesh_.Link().SetAckTimeout(kResponseWait);
    // The driver's own retransmissions pause briefly: its status requests
    // after a command meet the controller's callbacks, and their pauses are
    // not what these tests are about.
    mesh_.Link().SetRetransmitTiming(kAckWait, 1ms, 2ms);
  }
  ~Rig() {
    controller_->Stop();
    hostReader_.Stop();
  }

  FakeZWaveController& Controller() { return *controller_; }

  // The skeleton's loop, in short: the controller's bytes go to the driver
  // until `done` holds or `timeout` passes.
  bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const testsupport::Deadline deadline(timeout);
    while (!done()) {
      if (deadline.Passed()) return false;
      pollfd waiter{port_.get(), POLLIN, 0};
      if (poll(&waiter, 1, 5) > 0) {
        std::uint8_t bytes[20];
        const ssize_t got = read(port_.get(), bytes, sizeof bytes);
        if (got > 0) mesh_.DeviceInput({bytes, static_cast<std::size_t>(got)});
      }
      mesh_.HandleWaitingFrames();
    }
    return true;
  }

  // Serves until the controller has received a status request for `node`.
  bool ServeUntilAsked(std::uint8_t node, std::chrono::milliseconds timeout) {
    return ServeUntil(
        [&] {
          for (const ControllerBytes& frame : controller_->Frames()) {
            if (IsStatusRequestFor(frame, node)) return true;
          }
          return false;
        },
        timeout);
  }

  // Sends ON for kNode; the command must be held and then answered 0 by
  // its node's callback within `within` (as the host sees it; the driver
  // meanwhile serves the controller on a thread of its own).
  void ExpectOnAnsweredZero(std::chrono::milliseconds within) {
    HostPacket on = zwtest::NodeCommand('2', kNode);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(mesh_.SendCommand(on), zw::kHeld) << "echoed at once with " << static_cast<int>(on[7]);
    std::atomic<bool> answered{false};
    std::thread server([&] { ServeUntil([&] { return answered.load(); }, within + 2s); });
    answered = hostReader_.WaitFor([](const std::string& got) { return !HeldAnswer(got).empty(); }, within + 2s);
    const auto took = std::chrono::steady_clock::now() - start;
    server.join();
    ASSERT_TRUE(answered) << "never answered";
    EXPECT_LT(took, within);
    const std::string answer = HeldAnswer(hostReader_.Received());
    ASSERT_EQ(answer.size(), 16u);
    EXPECT_EQ(answer[7], 0);
    EXPECT_EQ(answer[9], kNode);
  }

 private:
  // The answer to a held command (the packet back with its "X" header) in
  // the host stream; empty while none came.
  static std::string HeldAnswer(const std::string& stream) {
    for (std::size_t at = 0; at + 2 <= stream.size();) {
      const std::size_t length = static_cast<unsigned char>(stream[at + 1]);
      if (length < 2 || at + length > stream.size()) break;
      if (stream[at] == 'X') return stream.substr(at, length);
      at += length;
    }
    return "";
  }

  HostCapture host_{kMeshlineProfile};
  testsupport::BackgroundReader hostReader_;
  std::unique_ptr<testsupport::LineDevice> device_;
  rt::UniqueFd port_;
  std::unique_ptr<FakeZWaveController> controller_;
  zw::cMeshline mesh_;
};

// The controller ACKs the ON, then sends node information frames of other
// nodes, one node each, ahead of its response and the callback. Every
// frame is taken at its first try (the controller would give it up after
// its tries, long before the driver's response wait is over), the ON is
// answered 0 as soon as its callback comes, and every node is then asked
// for its level.
TEST(BeforeTheResponseTest, CommandIsAnsweredZeroWhateverFramesComeBeforeItsResponse) {
  struct Case {
    int frames;
    int perSecond;  // at a tenth: 1,000 and 300 stand for 100 and 30
  };
  const Case cases[] = {{65, 1000}, {80, 1000}, {65, 300}, {80, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.perSecond) + " a second");
    Rig rig;
    std::vector<ControllerBytes> frames;
    for (int i = 0; i < c.frames; ++i) frames.push_back(NodeInformation(static_cast<std::uint8_t>(10 + i)));
    const auto gap = std::chrono::microseconds(1000000 / c.perSecond);
    rig.Controller().SetNextSendData(FakeZWaveController::NextSendData::kFramesBeforeResponse, frames, gap);
    rig.Controller().Start();
    rig.ExpectOnAnsweredZero(std::chrono::duration_cast<std::chrono::milliseconds>(c.frames * gap) + 1s);
    EXPECT_EQ(rig.Controller().FramesGivenUp(), 0);
    int informationDelivered = 0;
    for (const ControllerBytes& frame : rig.Controller().FramesDelivered()) {
      informationDelivered += frame.size() > 3 && frame[3] == 0x49 ? 1 : 0;
    }
    EXPECT_EQ(informationDelivered, c.frames);
    // Each node's status request goes out once the command is held.
    for (int i = 0; i < c.frames; ++i) EXPECT_TRUE(rig.ServeUntilAsked(static_cast<std::uint8_t>(10 + i), 5s)) << i;
  }
}

// Noise after the ACK, 20 ms before the response and the callback: a
// report whose checksum was damaged on the line is refused with a NAK, a
// stray byte passed over; the command waits on for its response.
TEST(BeforeTheResponseTest, NoiseBeforeTheResponseDoesNotFailTheCommand) {
  ControllerBytes damagedReport = FakeZWaveController::MakeFrame({0x00, 0x04, 0x00, 0x05, 0x03, 0x20, 0x03, 0x11});
  damagedReport.back() ^= 0x01;
  struct Case {
    const char* name;
    ControllerBytes noise;
    int naks;  // the driver's refusals of it
  };
  const Case cases[] = {
      {"report with a bad checksum", damagedReport, 1},
      {"stray 00", {0x00}, 0},
      {"CAN", {0x18}, 0},
      {"second ACK", {0x06}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Controller().SetNextSendData(FakeZWaveController::NextSendData::kNoiseBeforeResponse, {c.noise}, 20ms);
    rig.Controller().Start();
    rig.ExpectOnAnsweredZero(2s);
    EXPECT_EQ(rig.Controller().NaksReceived(), c.naks);
  }
}

// A node's information makes the driver ask it for its level; the host's
// ON for another node comes right after that request was acknowledged.
// The controller serves one request at a time and refuses the status
// request some time later: the refusal answers the status request, not the
// ON, which goes out after it and is answered 0.
TEST(BeforeTheResponseTest, ResponseAnswersItsOwnRequest) {
  const std::chrono::milliseconds delays[] = {5ms, 20ms, 50ms};
  constexpr std::uint8_t kInformedNode = 9;
  for (const auto delay : delays) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms before each response");
    Rig rig;
    rig.Controller().SetResponseDelay(delay);
    rig.Controller().SetNextSendData(FakeZWaveController::NextSendData::kRefuse);
    rig.Controller().Start();
    ASSERT_TRUE(rig.Controller().SendFrame(NodeInformation(kInformedNode)));
    ASSERT_TRUE(rig.ServeUntilAsked(kInformedNode, 2s));
    rig.ExpectOnAnsweredZero(2s);
  }
}

}  // namespace
