// linkusb and linkusb1 end to end: each program against a fake host and a
// PowerLinc of its product id on the emulated USB bus, through the real
// libusb code path.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cdrivers/linkusb/tests/fake_powerlinc.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/driver_end.h"
#include "tests/support/usb/usb_end_to_end.h"
#include "tests/support/usb/usb_program_test.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::CHostFields;
using testsupport::kExitAfterTheEnd;
using testsupport::kPauseBeforeAFatalEnd;
using testsupport::CPacket;

struct Build {
  const char* program;
  std::uint16_t productId;
  const char* tag;
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.program; }

const Build kBuilds[] = {{"linkusb", 2, "PlinkCU: "}, {"linkusb1", 1, "Plink: "}};

Bytes Report(std::initializer_list<std::uint8_t> bytes) {
  Bytes report(bytes);
  report.resize(8, 0);
  return report;
}

CHostFields Unit(char command, char house, char unit, std::uint8_t level = 0) {
  CHostFields f;
  f.interfaceType = 'P';
  f.command = static_cast<std::uint8_t>(command);
  f.house = static_cast<std::uint8_t>(house);
  f.unit = static_cast<std::uint8_t>(unit);
  f.level = level;
  return f;
}

// An extended code for A1: data 0x22, command 0x31.
CHostFields ExtendedA1() {
  CHostFields extended = Unit('7', '0', '0');
  extended.param1 = 0x22;
  extended.param2 = 0x31;
  return extended;
}

testsupport::UsbProgramRow ProgramRow(const Build& build) {
  return {
      .program = build.program,
      .tag = build.tag,
      .name = "plink",
      .makeDevice = [productId = build.productId] { return std::make_unique<FakePowerlinc>(productId); },
      .notFoundLines = {"No Powerlincs Found", "Error opening PowerLinc (1)", "Problem opening the device"},
      // The handshake: status, receive threshold, start, status.
      .startLines = {"USB Powerlinc device found", "USB Powerlinc device initialized"},
      .startWrites = {Report({0x20, 0x08}), Report({0x20, 0x04, 0x1E}), Report({0x20, 0x71}), Report({0x20, 0x08})},
      .commands = {
          {"ON A1", 'X', Unit('2', '0', '0'), {Report({0x00, 'A', 'A'}), Report({0x00, 'A', 'c'})}, 0},
          {"DIM C5 level 4", 'X', Unit('4', '2', '4', 4), {Report({0x00, 'C', 'E'}), Report({0x00, 'C', 'o', 4})}, 0},
          {"All Units Off B", 'X', Unit('0', '1', '0'), {Report({0x00, 'B', 'm'})}, 0},
          {"status request A1", 'X', Unit('F', '0', '0'), {Report({0x00, 'A', 'A'}), Report({0x00, 'A', 'j'})}, 0},
          {"extended A1", 'X', ExtendedA1(),
           {Report({0x10, 0xE6, 0x96, 0xA9, 0xA5, 0x65, 0x65, 0x69}), Report({0x10, 0x58})}, 0},
          {"house G", 'X', Unit('2', 'G', '0'), {}, 4},
          {"function :", 'X', Unit(':', '0', '0'), {}, 3},
      },
      .unansweredLine = "",
      // The interface acknowledges nothing: its commands wait on the
      // pauses between reports and between turns of the loop.
      .waitingCommand = {"ON A1", 'X', Unit('2', '0', '0'), {}, 0},
      .waitingRepeats = 100,
      .waitingAnsweredAtMost = 1,
  };
}

using testsupport::UsbProgramTest;

INSTANTIATE_TEST_SUITE_P(BothBuilds, UsbProgramTest, testing::Values(ProgramRow(kBuilds[0]), ProgramRow(kBuilds[1])),
                         testsupport::ProgramNameOf);

class LinkusbTest : public testing::TestWithParam<Build>, protected testsupport::UsbEndToEnd {
 protected:
  LinkusbTest() : powerlinc_(GetParam().productId) {}
  ~LinkusbTest() override { Quit(); }

  std::string Tagged(const std::string& text) const { return GetParam().tag + text; }

  // Started, and the handshake with the interface done.
  void StartReady() { ASSERT_NO_FATAL_FAILURE(PlugAndStart(powerlinc_, ProgramRow(GetParam()))); }

  FakePowerlinc powerlinc_;
};

TEST_P(LinkusbTest, MonitorModeSendsNothing) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('M'));
  powerlinc_.Device().ClearWrites();
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(Unit('2', '0', '0'))), 0);
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(ExtendedA1())), 0);
  EXPECT_TRUE(powerlinc_.Device().Writes().empty());
}

TEST_P(LinkusbTest, PowerlineTrafficReachesTheHostAndWrongSizesAreDropped) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('D'));
  ASSERT_TRUE(stream_.WaitForLog(Tagged("Entering Debug Mode"), 5s));
  // A report of 5 bytes is not decoded: the address it holds is not listed.
  powerlinc_.Device().PushIn({0x01, 0x40, 'A', 'B', 0x00});
  powerlinc_.Device().PushIn(Report({0x01, 0x40, 'A', 'A'}));
  powerlinc_.Device().PushIn(Report({0x01, 0x40, 'A', 'c'}));
  EXPECT_TRUE(stream_.WaitForLog(Tagged("PowerLinc - (Read) Wrong number bytes read"), 10s)) << stream_.Transcript();
  const auto report = NextReport(10s);
  ASSERT_TRUE(report.has_value()) << stream_.Transcript();
  CHostFields onA1 = Unit('2', '0', '0', 1);
  onA1.transaction = 0;
  onA1.flags = 0x80;
  onA1.param1 = 'P';
  onA1.param2 = 'p';
  EXPECT_EQ(report->raw, testsupport::EncodeCReport(onA1, "S\x40"));
  EXPECT_FALSE(NextReport(1500ms).has_value());
}

TEST_P(LinkusbTest, PowerLineFailureAndReturn) {
  StartReady();
  powerlinc_.SetLineUp(false);
  powerlinc_.Device().PushIn(FakePowerlinc::StatusReport(false));
  powerlinc_.Device().PushIn(FakePowerlinc::StatusReport(false));
  const auto failed = stream_.WaitFor([](const CPacket& p) { return p.kind == 'E'; }, 10s);
  ASSERT_TRUE(failed.has_value()) << stream_.Transcript();
  EXPECT_EQ(failed->raw, std::string("E\x10" "a01-\x80" "8E------s"));
  powerlinc_.SetLineUp(true);
  powerlinc_.Device().PushIn(FakePowerlinc::StatusReport(true));
  const auto restored = stream_.WaitFor([](const CPacket& p) { return p.kind == 'E'; }, 10s);
  ASSERT_TRUE(restored.has_value()) << stream_.Transcript();
  EXPECT_EQ(restored->raw, std::string("E\x10" "a01-\x80" "9E------s"));
}

// The interface has gone: that the close finds nothing left to close is
// no error line.
TEST_P(LinkusbTest, UnplugEndsTheDriver) {
  StartReady();
  powerlinc_.Unplug();
  EXPECT_TRUE(stream_.WaitForLog(Tagged("PowerLinc has terminated service (unplugged ?)"), 10s)) << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(10s), 255);
  EXPECT_FALSE(stream_.WaitForLog(Tagged("Error closing the USB port"), 1s)) << stream_.Transcript();
}

// One house-wide command heard on the power line per report, numbered by
// its house, function and signal byte.
constexpr int kBurst = 1024;
constexpr char kHouseWideLetters[] = "meanfhb";  // functions 0 1 6 8 9 D E
constexpr char kHouseWideFunctions[] = "01689DE";

Bytes HouseWideCommand(int n) {
  return Report({0x01, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>('A' + n % 16),
                 static_cast<std::uint8_t>(kHouseWideLetters[n / 16 % 7])});
}

// Function, house and signal byte of the host report of HouseWideCommand(n).
std::string HouseWideAtHost(int n) {
  const char* digits = "0123456789ABCDEF";
  return {kHouseWideFunctions[n / 16 % 7], digits[n % 16], static_cast<char>(n)};
}

// A burst far longer than a second's worth of the loop's pauses is served
// whole and in order. Behind a second burst the interface leaves: the
// driver ends within about a second, and the reports it did not serve are
// told in one line with their count.
TEST_P(LinkusbTest, BurstsAreServedWholeAndAnUnplugBehindOneEndsTheDriverAtOnce) {
  StartReady();
  const auto served = [&](int first, int count, std::chrono::milliseconds patience) {
    int n = first;
    while (n < first + count) {
      const auto report = NextReport(patience);
      if (!report) break;
      const std::string seen = {report->raw[8], report->raw[9], report->raw[15]};
      EXPECT_EQ(seen, HouseWideAtHost(n)) << n;
      if (seen != HouseWideAtHost(n)) break;
      ++n;
    }
    return n - first;
  };
  for (int n = 0; n < kBurst; ++n) powerlinc_.Device().PushIn(HouseWideCommand(n));
  EXPECT_EQ(served(0, kBurst, 10s), kBurst) << stream_.Transcript();

  for (int n = kBurst; n < 2 * kBurst; ++n) powerlinc_.Device().PushIn(HouseWideCommand(n));
  ASSERT_TRUE(powerlinc_.Device().WaitForInTaken(30s));
  powerlinc_.Unplug();
  EXPECT_TRUE(stream_.WaitForLog(Tagged("PowerLinc has terminated service (unplugged ?)"), 2s)) << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(kPauseBeforeAFatalEnd + kExitAfterTheEnd), 255);
  const int second = served(kBurst, kBurst, 1s);
  if (second < kBurst) {
    EXPECT_TRUE(stream_.WaitForLog(Tagged(std::to_string(kBurst - second) + " PowerLinc reports dropped unserved"), 1s))
        << stream_.Transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LinkusbTest, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.program); });

}  // namespace
