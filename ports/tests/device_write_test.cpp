// The device port's one write rule, run over every transport (a serial
// line, a TCP connection the driver makes, one the device makes): a write waits
// for its own bytes while the host is served, a device that takes nothing
// for the row's stall time has its waiting writes given up with a line each,
// a write beyond the queue's bound is refused without sending anything, and
// a quit from the host ends a stalled write at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/globals.h"
#include "ports/ip_listen_abstractor.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/test_port_row.h"
#include "runtime/timer.h"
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

// Runs `action` once, `ms` after it is made, from inside whatever event
// loop runs then (a write's wait, here).
class Later {
 public:
  Later(int ms, std::function<void()> action) : timer_(std::move(action)) {
    timer_.SetPeriod(ms);
    timer_.SetMode(rt::Timer::Mode::Single);
  }

 private:
  rt::Timer timer_;
};

class DeviceWrite : public testing::TestWithParam<TransportCase> {
 protected:
  // Opens the port to a device that reads until told otherwise.
  void Open(int stall_ms = kStallMs) {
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

TEST_P(DeviceWrite, AWriteQueuedBehindAStalledOneGoesInOrderOnceTheDeviceReads) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  bool behind_failed = true;
  // A command dispatched while the first write waits; then the device reads.
  const Later behind(50, [&] {
    port_->PortSendData("behind\r");
    behind_failed = port_->PortLastSendFailed();
  });
  const Later resume(150, [&] { device_->ResumeReading(); });

  port_->PortSendData(kFlood);
  EXPECT_FALSE(port_->PortLastSendFailed());
  EXPECT_FALSE(behind_failed);
  const std::string expected = kFlood + "behind\r";
  EXPECT_TRUE(device_->WaitForReceived([&](const std::string& got) { return got.size() >= expected.size(); }))
      << device_->Received().size();
  EXPECT_TRUE(device_->Received() == expected) << "the bytes of both writes, in order";
  EXPECT_TRUE(session_->TakeNewLogs().empty());
}

TEST_P(DeviceWrite, WritesQueuedBehindAStalledOneAreGivenUpWithIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  bool behind_failed = false;
  const Later behind(50, [&] {
    port_->PortSendData("behind\r");
    behind_failed = port_->PortLastSendFailed();
  });

  const auto took = TimedSend(kFlood);
  EXPECT_TRUE(port_->PortLastSendFailed());
  EXPECT_TRUE(behind_failed);
  EXPECT_LT(took, 2s) << "one stall gives up every write waiting on it";
  // The inner write returns first.
  EXPECT_EQ(session_->TakeNewLogs(),
            (std::vector<LogLine>{{4, GivenUpLine(Word(), 7)}, {4, GivenUpLine(Word(), kFlood.size())}}));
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

TEST_P(DeviceWrite, AQuitFromTheHostEndsAStalledWriteAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  // The host's "Q" reaches the dispatcher as "P".
  ASSERT_TRUE(session_->Host().Send(testsupport::EncodeCcm('Q')));

  const auto took = TimedSend(kFlood);
  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_TRUE(port_->PortLastSendFailed());
  EXPECT_LT(took, 2s);
  for (const auto& line : session_->TakeNewLogs()) {
    EXPECT_EQ(line.text.find("given up"), std::string::npos) << line.text;
  }
}

}  // namespace
}  // namespace portstest
