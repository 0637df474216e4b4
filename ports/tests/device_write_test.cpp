// The device port's one write rule, run over every transport (a serial
// line, a TCP connection the driver makes, one the device makes): a write
// waits for its own bytes, a device that takes nothing for the row's stall
// time has the write given up with a line, a write beyond the bound is
// refused without sending anything, a quit from the host ends a stalled
// write at once and other host commands wait their turn.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/globals.h"
#include "ports/ip_listen_abstractor.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/test_port_row.h"
#include "hostlink/command_support.h"
#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/line_device.h"

namespace portstest {
namespace {

using testsupport::DeviceAt;
using testsupport::LineDevice;
using testsupport::Transport;
using Clock = std::chrono::steady_clock;

constexpr int kStallMs = 300;
constexpr size_t kQueueLimit = 96 * 1024;
// More than a pseudo-terminal's buffer or a small TCP window takes.
const std::string kFlood(64 * 1024, 'x');
// A TCP device with a receive buffer this small closes its window soon.
constexpr int kDeviceReceiveBuffer = 4096;

ports::PortProfile RowWithRule(int stall_ms) {
  const ports::WriteRule rule{.stallMs = stall_ms, .queueLimitBytes = kQueueLimit};
  return TestPortRow({.serial = {.write = rule},
                      .network = {.write = rule},
                      .listener = {.waitingLine = "Waiting on ",
                                   .connectedLine = "Device here",
                                   .replacedLine = "Device back from ",
                                   .name = "testport",
                                   .write = rule}});
}

struct TransportCase {
  Transport transport;
  // The transport's word in the port's lines.
  std::string word;
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << testsupport::NameOf(c.transport); }

std::string GivenUpLine(const std::string& word, size_t bytes, const std::string& stall = "300 ms") {
  return "testport: " + word + " write given up: the device took nothing for " + stall + ", " +
         std::to_string(bytes) + " bytes not sent whole";
}

class DeviceWrite : public testing::TestWithParam<TransportCase> {
 protected:
  // Opens the port to a device that reads until told otherwise.
  void Open(int stall_ms = kStallMs) {
    // One host link at a time: a session's end closes the process's link.
    port_.reset();
    device_.reset();
    session_.reset();
    session_ = std::make_unique<HostSession>(RowWithRule(stall_ms));
    ASSERT_TRUE(session_->Ready());
    device_ = testsupport::MakeLineDevice(GetParam().transport, kDeviceReceiveBuffer);
    ASSERT_TRUE(device_->IsReady());
    const auto last = device_->LastArguments(DeviceAt::LastTwo);
    switch (GetParam().transport) {
      case Transport::Pty:
        port_ = std::make_unique<cSerialPortAbstractor>(device_->FirstArgument());
        break;
      case Transport::Tcp:
        port_ = std::make_unique<cIPStreamAbstractor>(last.at(0), std::stoi(last.at(1)));
        break;
      case Transport::TcpClient:
        port_ = std::make_unique<cIPListenAbstractor>(std::stoi(last.at(1)));
        break;
    }
    ASSERT_TRUE(port_->PortOpen());
    ASSERT_TRUE(device_->AwaitDriver());
    if (GetParam().transport == Transport::TcpClient) {
      ASSERT_TRUE(PumpUntil([&] { return session_->LogsContaining("Device here").size() == 1; }));
    }
    port_->PortSetParent(&receiver_);
    session_->TakeNewLogs();  // the open's own lines
  }

  // Sends `bytes` and answers how long the write took.
  Clock::duration TimedSend(const std::string& bytes) {
    const auto start = Clock::now();
    port_->PortSendData(bytes);
    return Clock::now() - start;
  }

  const std::string& Word() const { return GetParam().word; }

  // Waits, on another thread than the write's, until the port's write has
  // put bytes in the device's way.
  bool WaitForWaitingBytes() {
    const testsupport::Deadline deadline(2s);
    while (device_->WaitingBytes() == 0) {
      if (deadline.Passed()) return false;
      testsupport::PollSleep(5);  // a device's buffer gives no event when it fills
    }
    return true;
  }

  std::unique_ptr<HostSession> session_;
  std::unique_ptr<LineDevice> device_;
  std::unique_ptr<iAbstractPort> port_;
  RecordingReceiver receiver_;
};

INSTANTIATE_TEST_SUITE_P(Transports, DeviceWrite,
                         testing::Values(TransportCase{Transport::Pty, "serial"}, TransportCase{Transport::Tcp, "TCP"},
                                         TransportCase{Transport::TcpClient, "TCP"}),
                         [](const auto& info) { return std::string(testsupport::NameOf(info.param.transport)); });

TEST_P(DeviceWrite, AWriteTheDeviceTakesNothingOfIsGivenUpWithItsLine) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();

  const auto took = TimedSend(kFlood);
  EXPECT_TRUE(port_->PortLastSendFailed());
  EXPECT_GE(took, std::chrono::milliseconds(kStallMs));
  EXPECT_LT(took, 2s);
  EXPECT_EQ(session_->TakeNewLogs(), (std::vector<LogLine>{{4, GivenUpLine(Word(), kFlood.size())}}));
  EXPECT_TRUE(port_->PortOpen()) << "the device is slow, not gone";
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_TRUE(receiver_.errors.empty());
}

TEST_P(DeviceWrite, AWriteAfterTheDeviceReadsAgainReachesIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  port_->PortSendData(kFlood);
  ASSERT_TRUE(port_->PortLastSendFailed());

  ASSERT_TRUE(device_->ResumeReading());
  ASSERT_TRUE(device_->WaitForReceived([](const std::string& got) { return !got.empty(); }));
  // Until the device has taken what the system still held of the given-up
  // write, a write may be given up at once; then it goes.
  ASSERT_TRUE(PumpUntil([&] {
    port_->PortSendData("next\r");
    return !port_->PortLastSendFailed();
  }));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) {
    return got.size() >= 5 && got.compare(got.size() - 5, 5, "next\r") == 0;
  })) << device_->Received().size();
  for (const auto& line : session_->TakeNewLogs()) {
    EXPECT_NE(line.text.find(" write given up: "), std::string::npos) << line.text;
  }
}

TEST_P(DeviceWrite, AStalledWriteGoesWholeOnceTheDeviceReadsAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  // The device reads again once the write has filled the link.
  std::thread device_back([&] {
    ASSERT_TRUE(WaitForWaitingBytes());
    ASSERT_TRUE(device_->ResumeReading());
  });

  port_->PortSendData(kFlood);
  device_back.join();
  EXPECT_FALSE(port_->PortLastSendFailed());
  EXPECT_TRUE(device_->WaitForReceived([&](const std::string& got) { return got.size() >= kFlood.size(); }))
      << device_->Received().size();
  EXPECT_TRUE(device_->Received() == kFlood) << "every byte once, in order";
  EXPECT_TRUE(session_->TakeNewLogs().empty());
}

// A command that comes while a write waits is carried out after it, in the
// host's order, not inside it.
TEST_P(DeviceWrite, AHostCommandDuringAStalledWriteWaitsItsTurn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::vector<std::string> handled;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    handled.push_back(command.GetMulti("addr"));
    return CommandSupportModule::UnitResult::Silent;
  });
  device_->StopReading();
  std::thread host([&] {
    ASSERT_TRUE(WaitForWaitingBytes());
    ASSERT_TRUE(session_->Host().Send(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "behind"}})));
  });

  port_->PortSendData(kFlood);
  host.join();
  EXPECT_TRUE(port_->PortLastSendFailed());
  EXPECT_TRUE(handled.empty()) << "carried out inside the write";
  EXPECT_TRUE(PumpUntil([&] { return !handled.empty(); }));
  EXPECT_EQ(handled, std::vector<std::string>{"behind"});
  CommandSupportModule::SetUnitHandler({});
}

TEST_P(DeviceWrite, AWriteBeyondTheQueueBoundIsRefusedWithoutSendingAnything) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto took = TimedSend(std::string(kQueueLimit + 1, 'y'));
  EXPECT_TRUE(port_->PortLastSendFailed());
  EXPECT_LT(took, 1s);
  EXPECT_EQ(session_->TakeNewLogs(),
            (std::vector<LogLine>{{4, "testport: " + Word() + " write refused: " + std::to_string(kQueueLimit + 1) +
                                          " bytes would make more than " + std::to_string(kQueueLimit) +
                                          " bytes wait for the device"}}));

  port_->PortSendData("ok\r");
  EXPECT_FALSE(port_->PortLastSendFailed());
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got.size() >= 3; }));
  EXPECT_EQ(device_->Received(), "ok\r");
}

// Before the write or during it.
TEST_P(DeviceWrite, AQuitFromTheHostEndsAStalledWriteAtOnce) {
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "sent during the write" : "sent before it");
    ASSERT_NO_FATAL_FAILURE(Open(5000));
    device_->StopReading();
    // The host's "Q" reaches the dispatcher as "P".
    const std::string quit = testsupport::EncodeCcm('Q');
    if (!during) ASSERT_TRUE(session_->Host().Send(quit));
    std::thread host([&] {
      if (!during) return;
      ASSERT_TRUE(WaitForWaitingBytes());
      ASSERT_TRUE(session_->Host().Send(quit));
    });

    const auto took = TimedSend(kFlood);
    host.join();
    EXPECT_TRUE(Globals::DoQuit);
    EXPECT_TRUE(port_->PortLastSendFailed());
    EXPECT_LT(took, 2s);
    for (const auto& line : session_->TakeNewLogs()) {
      EXPECT_EQ(line.text.find("given up"), std::string::npos) << line.text;
    }
  }
}

}  // namespace
}  // namespace portstest
