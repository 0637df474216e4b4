// Controller frames that come while a host command is retransmitted: the
// driver in-process against the fake controller on a pseudo-terminal, which
// waits for the driver's ACK of each frame and sends again what the driver
// does not acknowledge, as a real controller does. Every report the
// controller saw acknowledged must reach the host, in the controller's
// order; frames that must wait for the end of the command and find no room
// are left for the controller to send again, and are handled then.
//
// Time runs at a tenth: the ACK wait and the pauses before retransmissions
// (1.6 s; 1.1, 2.1 and 3.1 s) are 160 ms and 110, 210 and 310 ms on both
// sides, and the report rates are ten times those of a real network (15 and
// 30 reports a second), so that as many reports arrive during the command's
// waits as would in real time.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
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
#include "tests/support/line_device.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakeZWaveController;

using zwtest::kAckWait;
using zwtest::kPauseBase;
using zwtest::kPauseStep;
using zwtest::OpenRaw;

// (node, level) of every level report in the host stream, in order; the
// command's answer, if any, in `answer`.
std::vector<std::pair<int, int>> ReportsIn(const std::string& stream, std::string& answer) {
  std::vector<std::pair<int, int>> reports;
  for (std::size_t at = 0; at + 2 <= stream.size();) {
    const std::size_t length = static_cast<unsigned char>(stream[at + 1]);
    if (length < 2 || at + length > stream.size()) break;
    const std::string packet = stream.substr(at, length);
    if (packet[0] == 'Z' && length == 16) {
      reports.emplace_back(static_cast<unsigned char>(packet[9]), static_cast<unsigned char>(packet[11]));
    } else if (packet[0] == 'X') {
      answer = packet;
    }
    at += length;
  }
  return reports;
}

// (node, level) of every BASIC REPORT among the controller's delivered
// frames: 01 09 00 04 00 <node> 03 20 03 <level> <checksum>.
std::vector<std::pair<int, int>> ReportsDelivered(FakeZWaveController& controller) {
  std::vector<std::pair<int, int>> reports;
  for (const auto& frame : controller.FramesDelivered()) {
    if (frame.size() == 11 && frame[3] == 0x04 && frame[7] == 0x20 && frame[8] == 0x03) {
      reports.emplace_back(frame[5], frame[9]);
    }
  }
  return reports;
}

TEST(MeshlineReportsDuringACommandTest, EveryReportTheControllerSawAcknowledgedReachesTheHost) {
  struct Case {
    int reportsPerSecond;
    int cans;  // the command's tries the controller refuses with CAN
  };
  const Case cases[] = {{150, 1}, {150, 2}, {150, 3}, {300, 1}, {300, 2}, {300, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reportsPerSecond) + " reports a second, " + std::to_string(c.cans) + " CAN");
    HostCapture host(kMeshlineProfile);
    testsupport::BackgroundReader hostReader;
    ASSERT_TRUE(hostReader.Start(host.HostSide()));
    auto device = testsupport::MakeLineDevice(testsupport::Transport::Pty);
    ASSERT_TRUE(device->IsReady());
    rt::UniqueFd port = OpenRaw(device->FirstArgument());
    ASSERT_TRUE(port.valid());

    FakeZWaveController controller(*device);
    controller.AddNode({.id = 5});
    controller.SetRetransmission(kAckWait, kPauseBase, kPauseStep);
    controller.SetNextSendData(FakeZWaveController::NextSendData::kCan, {}, c.cans);
    controller.Start();

    zw::cMeshline mesh;
    mesh.Initialise();
    mesh.Link().SetDescriptor(port.get());
    mesh.Link().SetAckTimeout(3s);
    mesh.Link().SetRetransmitTiming(kAckWait, kPauseBase, kPauseStep);

    // BASIC reports of nodes 20 to 23 at the case's rate, every level new
    // for its node, from just before the command until it is answered.
    std::atomic<bool> commandDone{false};
    int sent = 0;
    std::thread reporter([&] {
      const auto start = std::chrono::steady_clock::now();
      const auto gap = std::chrono::microseconds(1000000 / c.reportsPerSecond);
      while (!commandDone) {
        const auto node = static_cast<std::uint8_t>(20 + sent % 4);
        const auto level = static_cast<std::uint8_t>(1 + (sent / 4) % 99);
        controller.SendLevelReport(node, level);
        ++sent;
        std::this_thread::sleep_until(start + sent * gap);
      }
    });
    // ON for node 5.
    HostPacket on = zwtest::NodeCommand('2', 5);
    const int result = mesh.SendCommand(on);
    commandDone = true;
    reporter.join();

    // The reports still on their way and the command's callback are served
    // as the skeleton's loop would.
    std::string answer;
    std::vector<std::pair<int, int>> atHost;
    const testsupport::Deadline deadline(5s);
    while (!deadline.Passed()) {
      pollfd waiter{port.get(), POLLIN, 0};
      if (poll(&waiter, 1, 10) > 0) {
        std::uint8_t bytes[64];
        const ssize_t got = read(port.get(), bytes, sizeof bytes);
        if (got > 0) mesh.DeviceInput({bytes, static_cast<std::size_t>(got)});
      }
      mesh.HandleWaitingFrames();
      atHost = ReportsIn(hostReader.Received(), answer);
      if (controller.WaitUntilAllSent(0ms) && (result != zw::kHeld || !answer.empty()) &&
          atHost.size() == ReportsDelivered(controller).size()) {
        break;
      }
    }
    controller.Stop();
    const auto delivered = ReportsDelivered(controller);
    EXPECT_EQ(static_cast<int>(delivered.size()), sent);
    EXPECT_EQ(atHost, delivered);
    EXPECT_EQ(controller.FramesGivenUp(), 0);
    // The command is taken after its CANs, unless a report crossed one of
    // its tries as well and so used up the last (the controller drops a
    // frame that crosses its own).
    if (result == zw::kHeld) {
      ASSERT_EQ(answer.size(), 16u);
      EXPECT_EQ(answer[7], 0);  // the node took the command
    } else {
      EXPECT_EQ(result, zw::kAckOther);
      EXPECT_GT(controller.Collisions(), 0);
    }
  }
}

// 70 node information frames (thermostats, nodes 20 to 89) come while the
// controller refuses a command four times with NAK. Each is acknowledged at
// its first try and handled, in the controller's order.
TEST(MeshlineReportsDuringACommandTest, FramesDuringARefusedCommandAreAllTakenAtTheirFirstTry) {
  HostCapture host(kMeshlineProfile);
  PCT.debugMode = 1;  // the handling of each frame shows in a debug line
  testsupport::BackgroundReader hostReader;
  ASSERT_TRUE(hostReader.Start(host.HostSide()));
  auto device = testsupport::MakeLineDevice(testsupport::Transport::Pty);
  ASSERT_TRUE(device->IsReady());
  rt::UniqueFd port = OpenRaw(device->FirstArgument());
  ASSERT_TRUE(port.valid());

  FakeZWaveController controller(*device);
  controller.AddNode({.id = 5});
  // Its ACK wait outlasts the command's tries: a frame left unacknowledged
  // would still be sent again when the command is over.
  controller.SetRetransmission(400ms, kPauseBase, kPauseStep);
  controller.SetNextSendData(FakeZWaveController::NextSendData::kNak, {}, 4);
  controller.Start();

  zw::cMeshline mesh;
  mesh.Initialise();
  mesh.Link().SetDescriptor(port.get());
  mesh.Link().SetAckTimeout(3s);
  mesh.Link().SetRetransmitTiming(kAckWait, kPauseBase, kPauseStep);

  constexpr int kFrames = 70;
  for (int node = 20; node < 20 + kFrames; ++node) {
    controller.SendFrame({0x00, 0x49, 0x84, static_cast<std::uint8_t>(node), 0x03, 0x04, 0x08, 0x03});
  }
  HostPacket on = zwtest::NodeCommand('2', 5);
  EXPECT_EQ(mesh.SendCommand(on), zw::kAckOther);

  const std::string handled = "Received UPDATE_STATE_NODE_INFO_RECEIVED from unhandled class";
  auto handledCount = [&] {
    const std::string stream = hostReader.Received();
    int count = 0;
    for (std::size_t at = 0; (at = stream.find(handled, at)) != std::string::npos; at += handled.size()) ++count;
    return count;
  };
  const testsupport::Deadline deadline(5s);
  while (!deadline.Passed() && (handledCount() < kFrames || !controller.WaitUntilAllSent(0ms))) {
    pollfd waiter{port.get(), POLLIN, 0};
    if (poll(&waiter, 1, 10) > 0) {
      std::uint8_t bytes[64];
      const ssize_t got = read(port.get(), bytes, sizeof bytes);
      if (got > 0) mesh.DeviceInput({bytes, static_cast<std::size_t>(got)});
    }
    mesh.HandleWaitingFrames();
  }
  controller.Stop();
  EXPECT_EQ(handledCount(), kFrames);
  EXPECT_EQ(static_cast<int>(controller.FramesDelivered().size()), kFrames);
  EXPECT_EQ(controller.FramesNotAcknowledged(), 0);
  EXPECT_EQ(controller.FramesGivenUp(), 0);
}

}  // namespace
