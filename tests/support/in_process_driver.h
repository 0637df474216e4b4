// A framework driver's object and the host dispatcher, run in the test
// process: the driver's real host socket talks over loopback to a fake host,
// and the device port, when a test needs one, is a RecordingPort. Each
// driver's fixture derives from InProcessDriverTest, names its host row and
// the greeting and first line the host must see, and adds its driver object
// in its own SetUp.
//
// Everything runs on one thread: the driver reacts only while the test pumps
// rt::DoEvents, so each wait below pumps the driver's loop and reads the
// fake host in turn until a condition holds or a deadline passes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "ports/device_port.h"
#include "ports/tests/null_port.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace testsupport {

// A device port that keeps what the driver does with it.
class RecordingPort : public portstest::NullPort {
 public:
  // Every write, in order.
  std::vector<std::string> sent;
  // Runs after each write, while the driver is still inside PortSendData.
  std::function<void()> onSend;
  // The next line is refused, as a port refuses a line the device's link
  // cannot take: its action never runs. Every other line is taken whole at
  // once.
  bool refuseNext = false;
  int clears = 0;
  int closes = 0;

  std::string AllSent() const {
    std::string all;
    for (const auto& bytes : sent) all += bytes;
    return all;
  }

  using portstest::NullPort::PortSendData;
  void PortSendData(const std::string& data, SentAction onSent) override {
    sent.push_back(data);
    const bool refused = std::exchange(refuseNext, false);
    if (onSend) onSend();
    if (!refused && onSent) onSent();
  }
  void PortClear() override { ++clears; }
  void PortClose() override { ++closes; }
};

// What a driver's host link must show when it comes up.
struct DriverHost {
  const hostlink::HostLinkProfile& row;
  // The greeting with connection id "unit", e.g. "qtherm:unit".
  std::string greeting;
  // The first log line, or empty for a driver that logs none on connecting.
  std::string connectingLine;
};

class InProcessDriverTest : public ::testing::Test {
 protected:
  explicit InProcessDriverTest(DriverHost host) : driver_host_(std::move(host)) {}

  // Installs the host row and connects the host link to the fake host. A
  // deriving SetUp calls this first, through ASSERT_NO_FATAL_FAILURE.
  void SetUp() override {
    hostlink::InstallProfile(driver_host_.row);
    ResetFlags();
    ASSERT_TRUE(host_.IsListening());
    QuillardSupport::OpenQuillardConnection("127.0.0.1", host_.Port(), "unit");
    ASSERT_TRUE(host_.Accept());
    ASSERT_TRUE(QuillardSupport::WaitForQuillardConnection(5));
    ASSERT_EQ(host_.ReadGreeting(), driver_host_.greeting);
    if (!driver_host_.connectingLine.empty()) {
      ASSERT_TRUE(stream_.WaitForLog(driver_host_.connectingLine));
    }
  }

  // A deriving TearDown drops its driver object first, then calls this.
  void TearDown() override {
    CommandSupportModule::SetUnitHandler({});
    CommandSupportModule::SetQuitAction({});
    CommandSupportModule::SetDeviceSender({});
    Globals::gAbstractedPort.reset();
    Globals::DropLinesWaitingForPort();
    QuillardSupport::QuillardSocket.reset();
    ResetFlags();
  }

  // Puts a RecordingPort in Globals::gAbstractedPort, the dispatcher's way
  // to the device as the framework driver gives it, and answers the port.
  RecordingPort* InstallRecordingPort() {
    auto port = std::make_unique<RecordingPort>();
    RecordingPort* kept = port.get();
    Globals::gAbstractedPort = std::move(port);
    CommandSupportModule::SetDeviceSender(Globals::SendToDevicePortThen);
    return kept;
  }

  // Sends host bytes and runs the driver's event loop until `done` holds.
  bool HostSends(const std::string& bytes, const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    if (!host_.Send(bytes)) return false;
    const Deadline deadline(5s);
    while (!done()) {
      if (deadline.Passed()) return false;
      rt::DoEvents(5);
      stream_.Pump();
    }
    return true;
  }

  // The next host packet not yet looked at.
  std::optional<HostPacket> NextPacket(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return stream_.WaitForPacket([](const HostPacket&) { return true; }, timeout);
  }

  // How many of the log lines received so far contain `text`.
  size_t LogsContaining(const std::string& text) {
    size_t count = 0;
    for (const auto& packet : stream_.Pump()) count += packet.IsLog() && packet.text.find(text) != std::string::npos;
    return count;
  }

  FakeHost host_;
  HostPacketStream stream_{host_};

 private:
  static void ResetFlags() {
    Globals::DoQuit = false;
    Globals::DebugMode = false;
  }

  DriverHost driver_host_;
};

}  // namespace testsupport
