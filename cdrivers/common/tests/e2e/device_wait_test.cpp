// The serial and TCP C drivers while a device wait holds them: a quit, in
// the same write as the command that starts the wait or sent during it
// behind a backlog, and the host's loss end the driver within 2 s; the
// commands not yet carried out get no answer. One body over a table of the
// drivers' waits: waits for an answer from a device that never answers,
// and writes to a device that never reads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr auto kEndWithin = 2s;

struct WaitRow {
  const char* name;
  const char* program;
  const char* tag;
  // The driver's own positions after host address, port and name.
  std::vector<std::string> ownArguments;
  // One host packet that starts a device wait.
  std::string command;
  // Commands sent with it, each of which would start a wait of its own.
  int backlog;
  // What the device receives once the wait has started; empty for a
  // device that never reads (the wait is a stalled write, which the
  // backlog brings about by filling the link).
  std::string waitStartedBy;
};

void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.name; }

std::string X10On() {
  CHostFields fields;
  fields.command = '2';
  return EncodeCHostPacket(fields);
}

std::string NodeOn(std::uint8_t node) {
  CHostFields fields;
  fields.command = '2';
  fields.unit = node;
  return EncodeCHostPacket(fields);
}

const WaitRow kRows[] = {
    // The start byte's acknowledgement, 5 s each.
    {"x10lineSendWait", "x10line", "Vosket: ", {}, X10On(), 10, "\x02"},
    // The command line's two replies, 10 s each.
    {"meshasciiReplyWait", "meshascii", "viziazwave: ", {"0"}, NodeOn(5), 10, ">N5,ON\r"},
    // Raw writes to a device that stopped reading: the link holds about
    // 20 kB, the write that finds no room waits 5 s.
    {"lineioStalledWrite", "lineio", "DIY: ", {"8", "8", "N", "1"}, EncodeCRawData(std::string(50, 'r')), 600, ""},
    {"rftransceiverStalledWrite", "rftransceiver", "RFXn: ", {}, EncodeCRawData(std::string(50, '0')), 1000, ""},
};

enum class End { kQuitInTheSameWrite, kQuitDuringTheWait, kHostLost };

std::string NameOf(End end) {
  switch (end) {
    case End::kQuitInTheSameWrite: return "QuitInTheSameWrite";
    case End::kQuitDuringTheWait: return "QuitBehindABacklogDuringTheWait";
    case End::kHostLost: return "HostLostDuringTheWait";
  }
  return "";
}

void PrintTo(End end, std::ostream* os) { *os << NameOf(end); }

class CDeviceWaitTest : public ::testing::TestWithParam<std::tuple<WaitRow, End>> {
 protected:
  const WaitRow& Row() const { return std::get<0>(GetParam()); }

  void StartDriver() {
    ASSERT_TRUE(device_->IsReady());
    std::vector<std::string> middle = {"127.0.0.1", std::to_string(host_.Port()), "waits"};
    middle.insert(middle.end(), Row().ownArguments.begin(), Row().ownArguments.end());
    driver_ = std::make_unique<DriverProcess>(
        device_->CommandLine(ProgramPath(Row().program), middle, DeviceAt::LastTwo));
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    ASSERT_EQ(host_.ReadGreeting(), std::string("Hello from ") + Row().tag + "waits");
    ASSERT_TRUE(device_->AwaitDriver());
    ASSERT_TRUE(packets_.WaitForLog(std::string(Row().tag) + "Ready !", 10s)) << packets_.Transcript();
    if (Row().waitStartedBy.empty()) device_->StopReading();
  }

  std::string CommandAndBacklog() const {
    std::string bytes;
    for (int i = 0; i <= Row().backlog; ++i) bytes += Row().command;
    return bytes;
  }

  // Waits until the device shows that the wait has started.
  void AwaitTheWait() {
    if (Row().waitStartedBy.empty()) return;
    ASSERT_TRUE(device_->WaitForReceived(
        [&](const std::string& got) { return got.find(Row().waitStartedBy) != std::string::npos; }))
        << device_->Received();
  }

  FakeHost host_;
  CPacketStream packets_{host_};
  std::unique_ptr<LineDevice> device_ = MakeLineDevice(Transport::Pty);
  std::unique_ptr<DriverProcess> driver_;
};

INSTANTIATE_TEST_SUITE_P(Waits, CDeviceWaitTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(End::kQuitInTheSameWrite, End::kQuitDuringTheWait,
                                                              End::kHostLost)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
                         });

TEST_P(CDeviceWaitTest, QuitOrHostLossEndsTheDriverWithinTwoSecondsAndHeldCommandsGetNoAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartDriver());
  const End end = std::get<1>(GetParam());
  std::chrono::steady_clock::time_point since;
  switch (end) {
    case End::kQuitInTheSameWrite:
      since = std::chrono::steady_clock::now();
      ASSERT_TRUE(host_.Send(CommandAndBacklog() + EncodeCCcm('Q')));
      break;
    case End::kQuitDuringTheWait:
      ASSERT_TRUE(host_.Send(CommandAndBacklog()));
      ASSERT_NO_FATAL_FAILURE(AwaitTheWait());
      since = std::chrono::steady_clock::now();
      ASSERT_TRUE(host_.Send(EncodeCCcm('Q')));
      break;
    case End::kHostLost:
      ASSERT_TRUE(host_.Send(CommandAndBacklog()));
      ASSERT_NO_FATAL_FAILURE(AwaitTheWait());
      host_.CloseClient();
      break;
  }
  if (end == End::kHostLost) {
    EXPECT_EQ(WaitForExitAfterHostLoss(*driver_, kEndWithin), 0);
    return;
  }
  ExpectHostLinkClosedWithin(host_, *driver_, since, kEndWithin);
  EXPECT_TRUE(packets_.WaitForLog(std::string(Row().tag) + " service function has been asked to quit.", 1s))
      << packets_.Transcript();
  for (const CPacket& packet : packets_.Pump()) {
    EXPECT_NE(packet.kind, 'X') << "a command was answered: " << packet.raw.size() << " bytes, code "
                                << packet.Byte(7);
  }
}

// 5,000 commands and a quit, or 5,000 commands and then the host's close,
// in one go, the driver's socket holding them all while the device never
// answers: the driver ends within 2 s, not after the thousands of waits
// ahead of the quit.
class CDeepQueueTest : public CDeviceWaitTest {};

INSTANTIATE_TEST_SUITE_P(DeepQueues, CDeepQueueTest,
                         ::testing::Combine(::testing::Values(kRows[0], kRows[1]),
                                            ::testing::Values(End::kQuitInTheSameWrite, End::kHostLost)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
                         });

TEST_P(CDeepQueueTest, AnEndBehindFiveThousandCommandsIsObeyedWithinTwoSeconds) {
  ASSERT_NO_FATAL_FAILURE(StartDriver());
  const bool quit = std::get<1>(GetParam()) == End::kQuitInTheSameWrite;
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += Row().command;
  if (quit) bytes += EncodeCCcm('Q');
  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_.Send(bytes));
  if (quit) {
    ExpectHostLinkClosedWithin(host_, *driver_, since, kEndWithin);
    return;
  }
  host_.CloseClient();
  EXPECT_EQ(WaitForExitAfterHostLoss(*driver_, kEndWithin), 0);
}

}  // namespace
}  // namespace testsupport
