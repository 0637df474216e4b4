// The writing line drivers against a device that stops reading, over each
// transport: while a large command waits for the device, the host is heard
// (a ping is obeyed within 2 s), and once the device reads again the waiting
// command and the one the host sent behind it reach it whole and in order,
// each acknowledged, in order, where the driver acknowledges. A TCP device
// keeps a small receive buffer, so the driver's write fills the link soon,
// as a pseudo-terminal's does; a driver whose commands are short is jammed
// by many raw-data packets.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/deadline.h"
#include "tests/support/driver_launch.h"
#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/process_memory.h"
#include "tests/e2e/line_driver_ready.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr auto kObeyedWithin = 2s;
constexpr int kDeviceReceiveBuffer = 4096;

struct StallCase {
  const char* name;
  const char* program;
  const char* greeting;
  DeviceAt deviceAt;
  Transport transport;
  // Waits until the driver object is there to take the host's commands.
  std::function<bool(LaunchedDriver&, LineDevice&)> ready;
  // Host bytes whose write fills the link, and the bytes the device gets
  // of them once it reads.
  std::string jam;
  std::string jamAtDevice;
  // The acknowledgement of the jam, empty for a driver without them.
  std::string jamId;
  // A short command for the device, what the device gets of it, and its
  // acknowledgement (empty: none).
  std::string behind;
  std::string behindAtDevice;
  std::string behindId;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const std::string kValue(60000, 'v');
const std::string kMessage(60000, 'm');

// Raw data packets, each sent to the device as it is (a common packet
// carries at most some 240 bytes of it).
constexpr int kRawPackets = 250;  // about 54 KB: one read of the host link
constexpr size_t kRawBytes = 200;
std::string RawJam() {
  std::string packets;
  for (int i = 0; i < kRawPackets; ++i) packets += EncodeCcmRaw(std::string(kRawBytes, 'r'));
  return packets;
}

std::vector<StallCase> Cases() {
  const std::string board_jam = EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "big"}, {"Valu", kValue}, {"PkID", "70"}});
  const std::string board_behind = EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", "71"}});
  const std::string therm_jam = EncodeKeyValue({{"mcmd", "MESS"}, {"DATA", kMessage}, {"PkID", "70"}});
  const std::string therm_behind =
      EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", "71"}});
  const std::string shade_behind = EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}});
  std::vector<StallCase> cases;
  for (const Transport transport : kLineTransports) {
    const std::string t = NameOf(transport);
    cases.push_back({t == "Pty" ? "BoardlinePty" : "BoardlineTcp", "boardline",
                     "arduino:e2e", DeviceAt::ThirdAndSecondLast, transport, BoardReady, board_jam,
                     "big=" + kValue + "\r", "70", board_behind, "lamp=on\r", "71"});
    cases.push_back({t == "Pty" ? "ThermolinePty" : "ThermolineTcp", "thermoline", "qtherm:e2e",
                     DeviceAt::ThirdAndSecondLast, transport, ThermostatReady, therm_jam, "mesg=" + kMessage + "\r",
                     "70", therm_behind, "heat=70\r", "71"});
    cases.push_back({t == "Pty" ? "ShadelinePty" : "ShadelineTcp", "shadeline", "SOMFY:e2e", DeviceAt::LastTwo,
                     transport, ShadesReady, RawJam(), std::string(kRawPackets * kRawBytes, 'r'), "",
                     shade_behind, "A1A1U", ""});
  }
  return cases;
}

class StalledDeviceTest : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override {
    const StallCase& c = GetParam();
    LeaveOutSanitizerQuarantine();
    device_ = MakeLineDevice(c.transport, kDeviceReceiveBuffer);
    ASSERT_TRUE(device_->IsReady());
    ASSERT_TRUE(driver_.Start(device_->CommandLine(ProgramPath(c.program), driver_.HostPositions("e2e"), c.deviceAt),
                              c.greeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    ASSERT_TRUE(c.ready(driver_, *device_)) << Transcript(driver_.Stream().Packets());
    at_start_ = device_->Received().size();
  }

  // The device stops reading and the jam is sent; answers once the driver
  // has begun to write it.
  bool Jammed() {
    const StallCase& c = GetParam();
    device_->StopReading();
    if (!driver_.Host().Send(c.jam)) return false;
    const Deadline begun(kObeyedWithin);
    while (device_->WaitingBytes() == 0) {
      if (begun.Passed()) return false;
      PollSleep(5);  // a device's buffer gives no event when it fills
    }
    return true;
  }

  std::string ReceivedSinceStart() { return device_->Received().substr(at_start_); }

  // Counts the host's answers among the packets not looked at yet: an
  // acknowledgement, or a level-4 line refusing a command (by the host
  // link's bound, the port's, or as one the driver does not carry out).
  size_t CountAnswers() {
    for (const auto& packet : driver_.Stream().Pump()) {
      if (!packet.IsLog()) {
        answered_ += packet.Key("mcmd") == "ACK";
      } else if (packet.level == 4) {
        answered_ += packet.text.find("too many commands wait") != std::string::npos ||
                     packet.text.find(" write refused: ") != std::string::npos ||
                     packet.text.find("error handling command") != std::string::npos;
        fence_seen_ = fence_seen_ || packet.text.find("error handling command") != std::string::npos ||
                      packet.text.find("unsupported command: fence") != std::string::npos;
      }
    }
    return answered_;
  }

  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
  size_t at_start_ = 0;
  size_t answered_ = 0;
  // The fence command was refused: the commands before it were taken in.
  bool fence_seen_ = false;
  // A command every driver refuses at once with a level-4 line.
  const std::string fence_ = EncodeKeyValue({{"mcmd", "fence"}, {"addr", "nowhere"}});
};

INSTANTIATE_TEST_SUITE_P(Drivers, StalledDeviceTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Obeyed within 2 s; the driver then drains its host link for a second as
// it always does before it ends.
TEST_P(StalledDeviceTest, APingDuringAStalledWriteIsObeyedWithinTwoSeconds) {
  ASSERT_TRUE(Jammed()) << Transcript(driver_.Stream().Packets());
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(driver_.Stream().WaitForLog("pnx has been asked to quit. (2)", kObeyedWithin))
      << Transcript(driver_.Stream().Packets());
  // Its host link closes after the second it drains the link.
  ExpectHostLinkClosedWithin(driver_.Host(), driver_.Process(), sent, kObeyedWithin + 2s);
}

// A host that keeps sending while the device reads nothing: what waits
// behind the stalled write is bounded in bytes, so the driver's memory grows
// by a few megabytes at most however much the host sends, each command
// past the bound is refused with a level-4 line, and a ping behind it all
// is still obeyed within 2 s.
TEST_P(StalledDeviceTest, WhatTheHostSendsDuringAStalledWriteIsBounded) {
  constexpr size_t kFloodBytes = size_t{32} << 20;
  constexpr long kMostGrowthKb = 12 * 1024;
  ASSERT_TRUE(Jammed()) << Transcript(driver_.Stream().Packets());
  const long before = PeakResidentKb(driver_.Process().Pid()).value_or(0);
  const std::string command = EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"DATA", kMessage}});
  size_t commands = 0;
  for (size_t sent = 0; sent < kFloodBytes; sent += command.size(), ++commands) {
    ASSERT_TRUE(driver_.Host().Send(command));
    driver_.Stream().Pump();
  }
  // Each command of the flood gets its one answer: refused by the host
  // link's or the port's bound, acknowledged once the system took its line,
  // or refused by the driver as a command it does not carry out.
  // Short device lines fit the port's queue and are refused only once the
  // device has taken nothing for the port's stall time (5 s). A driver
  // without acknowledgements gives the lines the system took no answer.
  if (!GetParam().jamId.empty()) {
    EXPECT_TRUE(driver_.Host().WaitUntil([&] { return CountAnswers() >= commands; }, 5s + kObeyedWithin + 1s))
        << answered_ << " of " << commands << " commands answered";
  }

  // The ping comes after the whole flood: once it is obeyed, the flood was
  // taken in, and the driver drains its host link for a second before it
  // ends, time enough to read its peak memory.
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(driver_.Stream().WaitForLog("pnx has been asked to quit. (2)", kObeyedWithin))
      << Transcript(driver_.Stream().Packets());
  const long after = PeakResidentKb(driver_.Process().Pid()).value_or(0);
  EXPECT_LT(after - before, kMostGrowthKb) << "after " << after << " kB, before " << before << " kB";
  EXPECT_EQ(driver_.Process().WaitForExit(5s), 0);
}

// Many short commands while the device reads nothing: a waiting line is
// counted against the port's bound with what it keeps beside its bytes (its
// acknowledgement), so a few bytes a line cannot make the waiting lines
// cost the driver many times the bound; every command still gets its one
// answer.
TEST_P(StalledDeviceTest, ManyShortCommandsDuringAStalledWriteCostAtMostTheBound) {
  constexpr size_t kCommands = 30000;
  constexpr size_t kCommandsPerWrite = 500;
  constexpr long kMostGrowthKb = 12 * 1024;
  const StallCase& c = GetParam();
  ASSERT_TRUE(Jammed()) << Transcript(driver_.Stream().Packets());
  const long before = PeakResidentKb(driver_.Process().Pid()).value_or(0);
  std::string batch;
  for (size_t i = 0; i < kCommandsPerWrite; ++i) batch += c.behind;
  for (size_t sent = 0; sent < kCommands; sent += kCommandsPerWrite) {
    ASSERT_TRUE(driver_.Host().Send(batch));
    CountAnswers();
  }
  ASSERT_TRUE(driver_.Host().Send(fence_));
  if (!c.jamId.empty()) {
    // By the stall at the latest; a loaded machine may take a while to
    // log them all, which is not what is measured here.
    EXPECT_TRUE(driver_.Host().WaitUntil([&] { return CountAnswers() >= kCommands; }, 20s))
        << answered_ << " of " << kCommands << " commands answered";
  }
  // Once the fence behind the flood is refused, no line of the flood is
  // still to be queued: the queue has been at its fullest, and the driver,
  // alive until the host ends it, shows its peak.
  EXPECT_TRUE(driver_.Host().WaitUntil(
      [&] {
        CountAnswers();
        return fence_seen_;
      },
      20s));
  const std::optional<long> after = PeakResidentKb(driver_.Process().Pid());
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after - before, kMostGrowthKb) << "after " << *after << " kB, before " << before << " kB";
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('Q')));
  EXPECT_EQ(driver_.Process().WaitForExit(10s), 0);
}

TEST_P(StalledDeviceTest, CommandsWaitingOnAStalledDeviceGoInOrderOnceItReads) {
  const StallCase& c = GetParam();
  ASSERT_TRUE(Jammed()) << Transcript(driver_.Stream().Packets());
  ASSERT_TRUE(driver_.Host().Send(c.behind));
  ASSERT_TRUE(device_->ResumeReading());

  const std::string expected = c.jamAtDevice + c.behindAtDevice;
  EXPECT_TRUE(device_->WaitForReceived([&](const std::string& got) { return got.size() >= at_start_ + expected.size(); }))
      << ReceivedSinceStart().size() << " of " << expected.size() << " bytes";
  EXPECT_TRUE(ReceivedSinceStart() == expected) << ReceivedSinceStart().size() << " bytes";
  std::vector<std::string> acknowledged;
  const std::vector<std::string> expected_ids =
      c.jamId.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.jamId, c.behindId};
  const Deadline deadline(5s);
  while (acknowledged.size() < expected_ids.size() && !deadline.Passed()) {
    if (const auto ack = driver_.Stream().WaitForKey("ACK", {}, 100ms)) acknowledged.push_back(ack->Key("PkID"));
  }
  EXPECT_EQ(acknowledged, expected_ids) << "each acknowledged once, in the host's order";
  for (const auto& packet : driver_.Stream().Pump()) {
    EXPECT_EQ(packet.text.find(" write refused"), std::string::npos) << Describe(packet);
  }
}

}  // namespace
}  // namespace testsupport
