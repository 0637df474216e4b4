// powerusb end to end: the program against a fake host and a CM15 on the
// emulated USB bus, through the real libusb code path.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/powerusb/tests/fake_cm15.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/deadline.h"
#include "tests/support/driver_end.h"
#include "tests/support/usb/usb_end_to_end.h"
#include "tests/support/usb/usb_program_test.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::CHostFields;
using testsupport::kExitAfterTheEnd;
using testsupport::kPauseBeforeAFatalEnd;

// A powerline report: flags, function, house, unit, then the level byte and
// the two that follow it.
std::string PowerlineReport(std::uint8_t flags, char function, char house, char unit, std::uint8_t level = 0,
                            std::uint8_t byte12 = 0, std::uint8_t byte13 = 0) {
  CHostFields f = UnitFields(function, house, unit, flags, level);
  f.param1 = byte12;
  f.param2 = byte13;
  return testsupport::EncodeCReport(f, "1s");
}

// A radio report ("M" X10, "S" security, "N" camera mount): function,
// house and unit, level 1.
std::string RadioReport(char interfaceType, char function, char house, char unit) {
  CHostFields f = UnitFields(function, house, unit, 0x88, 1);
  f.interfaceType = interfaceType;
  f.unitClass = 'w';
  return testsupport::EncodeCReport(f, "Ss");
}

testsupport::UsbProgramRow PowerusbRow() {
  CHostFields extended = UnitFields('7', '0', '0');
  extended.param1 = 0x22;
  extended.param2 = 0x31;
  return {
      .program = "powerusb",
      .tag = "CM15: ",
      .name = "cm15a",
      .makeDevice = [] { return std::make_unique<FakeCm15>(); },
      .notFoundLines = {"No CM15 Found", "Error opening CM15 (1)", "Problem opening the device"},
      // The status request of the start.
      .startLines = {},
      .startWrites = {{0x8B}},
      .commands = {
          {"ON A1", 'X', UnitFields('2', '0', '0'), {{0x04, 0x66}, {0x06, 0x62}}, 0},
          {"OFF B3", 'X', UnitFields('3', '1', '2'), {{0x04, 0xE2}, {0x06, 0xE3}}, 0},
          {"DIM A1 10", 'X', UnitFields('4', '0', '0', 0, 10), {{0x04, 0x66}, {0x06, 0x64, 0x56}}, 0},
          {"preset dim A1 5", 'X', UnitFields('A', '0', '0', 0, 5), {{0x04, 0x66}, {0x06, 0xAA}}, 0},
          {"extended A1", 'X', extended, {{0x07, 0x67, 0x06, 0x22, 0x31}}, 0},
          {"address only A1", 'X', UnitFields('2', '0', '0', 0x20), {{0x04, 0x66}}, 0},
          {"radio ON B3", 'X', UnitFields('2', '1', '2', 0x08), {{0xEB, 0x20, 0x70, 0x8F, 0x08, 0xF7}}, 0},
          {"radio ON A9", 'X', UnitFields('2', '0', '8', 0x08), {{0xEB, 0x20, 0x64, 0x9B, 0x00, 0xFF}}, 0},
          {"radio All Units Off A2", 'X', UnitFields('0', '0', '1', 0x08), {{0xEB, 0x20, 0x60, 0x9F, 0x80, 0x7F}}, 0},
          {"radio DIM A5", 'X', UnitFields('4', '0', '4', 0x08), {{0xEB, 0x20, 0x60, 0x9F, 0x98, 0x67}}, 0},
          {"radio BRIGHT A7", 'X', UnitFields('5', '0', '6', 0x08), {{0xEB, 0x20, 0x60, 0x9F, 0x88, 0x77}}, 0},
          {"camera mount A", 'N', UnitFields('0', '0', '0'), {{0xEB, 0x14, 0x95, 0x60, 0x60}}, 0},
          {"camera mount A ;", 'N', UnitFields(';', '0', '0'), {{0xEB, 0x14, 0xA0, 0x6B, 0x60}}, 0},
          {"DIM level 23", 'X', UnitFields('4', '0', '0', 0, 23), {}, 3},
          {"house G", 'X', UnitFields('2', 'G', '0'), {}, 4},
          {"unit g", 'X', UnitFields('2', '0', 'g'), {}, 4},
          {"function :", 'X', UnitFields(':', '0', '0'), {}, 3},
          {"radio house G", 'X', UnitFields('2', 'G', '0', 0x08), {}, 4},
          {"camera house Z", 'N', UnitFields('0', 'Z', '0'), {}, 4},
      },
      .unansweredLine = "Timeout waiting for ack for command.",
      .waitingCommand = {"ON A1", 'X', UnitFields('2', '0', '0'), {}, 0},
      .waitingRepeats = 2000,
      .waitingAnsweredAtMost = 0,
      .heardDuringWait = {0x5D, 0x29, 0x3A, 0x35, 0x0C, 0xF3},
      .heardAtHost = RadioReport('S', 0x0C, '3', 'A'),
  };
}

using PowerusbTest = testsupport::UsbProgramFixture<FakeCm15, PowerusbRow>;

using testsupport::UsbProgramTest;

INSTANTIATE_TEST_SUITE_P(Powerusb, UsbProgramTest, testing::Values(PowerusbRow()), testsupport::ProgramNameOf);

TEST_F(PowerusbTest, MonitorModeSendsNothing) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('M'));
  CHostFields on;
  on.command = '2';
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(on)), 0);
  EXPECT_TRUE(device_.Device().Writes().empty());
}

TEST_F(PowerusbTest, PowerlineAndRadioTrafficReachesTheHost) {
  StartReady();
  struct Case {
    const char* name;
    std::vector<Bytes> reports;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"address A1, then ON", {{0x5A, 0x02, 0x00, 0x66}, {0x5A, 0x02, 0x01, 0x62}},
       {PowerlineReport(0x80, '2', '0', '0')}},
      {"A1 and A2, then OFF", {{0x5A, 0x03, 0x00, 0x66, 0x6E}, {0x5A, 0x02, 0x01, 0x63}},
       {PowerlineReport(0x82, '3', '0', '0'), PowerlineReport(0x82, '3', '0', '1')}},
      // The dim amount (0 to 210, ten to a dim) comes before its function.
      {"A1, then BRIGHT by 2 dims", {{0x5A, 0x02, 0x00, 0x66}, {0x5A, 0x03, 0x02, 0x16, 0x65}},
       {PowerlineReport(0x80, '5', '0', '0', 2, 0x16)}},
      // Command, data, unit, then house and function: reversed from the
      // transmit form.
      {"extended code of B3", {{0x5A, 0x05, 0x08, 0x31, 0x21, 0x02, 0xE7}},
       {PowerlineReport(0x80, '7', '1', '2', 0x21, 0x21, 0x31)}},
      {"radio A1 ON twice", {{0x5D, 0x20, 0x60, 0x9F, 0x00, 0xFF}, {0x5D, 0x20, 0x60, 0x9F, 0x00, 0xFF}},
       {RadioReport('M', '2', '0', '0')}},
      {"security 3A event 0C", {{0x5D, 0x29, 0x3A, 0x35, 0x0C, 0xF3}},
       {RadioReport('S', 0x0C, '3', 'A')}},
      {"8-bit security remote E2 key 0A", {{0x5D, 0x20, 0xE2, 0xED, 0x0A, 0xF5}},
       {RadioReport('S', 0x0A, 'E', '2')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Bytes& report : c.reports) device_.Device().PushIn(report);
    for (const std::string& expected : c.expected) {
      const auto report = NextReport();
      ASSERT_TRUE(report.has_value()) << stream_.Transcript();
      EXPECT_EQ(report->raw, expected);
    }
  }
}

TEST_F(PowerusbTest, RepeatedRadioFramesAreReportedOnceInsideTheWindow) {
  StartReady();
  const Bytes a1On = {0x5D, 0x20, 0x60, 0x9F, 0x00, 0xFF};
  for (int i = 0; i < 10; ++i) device_.Device().PushIn(a1On);
  // A camera-mount frame is reported at once: every frame before it has
  // been served when its report arrives.
  device_.Device().PushIn({0x5D, 0x14, 0x95, 0x60, 0x60});
  std::vector<std::string> reports;
  while (auto report = NextReport(5s)) {
    reports.push_back(report->raw);
    if (report->raw[0] == 'N') break;
  }
  ASSERT_EQ(reports.size(), 2u) << stream_.Transcript();
  EXPECT_EQ(reports[0].substr(4, 7), "Mw\x88" "0200");
  EXPECT_EQ(reports[1].substr(0, 11), std::string("N\x10" "a0Nc\x88" "0\x60" "0") + '\0');
}

TEST_F(PowerusbTest, ClockRequestIsAnswered) {
  StartReady();
  device_.Device().PushIn({0xA5});
  ASSERT_TRUE(device_.Device().WaitForWrites(1, 5s));
  EXPECT_EQ(device_.Device().Writes()[0], (Bytes{0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00}));
}

TEST_F(PowerusbTest, UnplugIsReportedAndTheDriverRunsOn) {
  StartReady();
  device_.Unplug();
  EXPECT_TRUE(stream_.WaitForLog("CM15: CM15 has terminated service (USB unplugged ?)", 5s)) << stream_.Transcript();
  host_.Send(testsupport::EncodeCCcm('Z'));
  EXPECT_TRUE(stream_.WaitForLog("CM15:  Unimplemented CCM command--No Action", 5s)) << stream_.Transcript();
  EXPECT_TRUE(driver_->Running());
}

// With the interface gone, every write fails: each command queued behind
// the others fails at once with the write's status, one line each, instead
// of waiting for acknowledgements that cannot come.
TEST_F(PowerusbTest, CommandsQueuedWhileTheInterfaceIsGoneFailAtOnce) {
  StartReady();
  device_.Unplug();
  ASSERT_TRUE(stream_.WaitForLog("CM15: CM15 has terminated service (USB unplugged ?)", 5s)) << stream_.Transcript();
  const std::string on = testsupport::EncodeCHostPacket(UnitFields('2', '0', '0'));
  constexpr int kQueued = 3;
  std::string queued;
  for (int n = 0; n < kQueued; ++n) queued += on;
  host_.Send(queued);
  const testsupport::Deadline deadline(5s);
  for (int n = 0; n < kQueued; ++n) {
    const auto echo = stream_.WaitFor(
        [&](const testsupport::CPacket& p) {
          return !p.IsLog() && p.kind != 'E' && !testsupport::IsUsbDriverReport(p) && p.raw.size() == on.size();
        },
        std::chrono::milliseconds(deadline.PollTimeout()));
    ASSERT_TRUE(echo.has_value()) << n << stream_.Transcript();
    EXPECT_EQ(echo->Byte(7), 4);
  }
  EXPECT_FALSE(stream_.WaitForLog("CM15: No Address ack received after retries--attempting driver restart", 0ms));
}

// A quit while the interface is away or coming back closes everything: the
// driver ends with status 0, and in the sanitizer build with nothing left
// behind. (A device taken on while the close ran used to stay open, and
// libusb dropped its in-flight read at exit.)
enum class AfterUnplug { kNothing, kUnplugLine, kPluggedInAgain };

class PowerusbQuitTest : public PowerusbTest, public testing::WithParamInterface<AfterUnplug> {};

TEST_P(PowerusbQuitTest, QuitWhileTheInterfaceIsAwayOrComingBack) {
  StartReady();
  device_.Unplug();
  if (GetParam() != AfterUnplug::kNothing) {
    ASSERT_TRUE(stream_.WaitForLog("CM15: CM15 has terminated service (USB unplugged ?)", 5s)) << stream_.Transcript();
  }
  if (GetParam() == AfterUnplug::kPluggedInAgain) device_.Plug();
  host_.Send(testsupport::EncodeCCcm('Q'));
  EXPECT_EQ(driver_->WaitForExit(10s), 0);
  const std::string errors = driver_->Errors();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Moments, PowerusbQuitTest,
                         testing::Values(AfterUnplug::kNothing, AfterUnplug::kUnplugLine,
                                         AfterUnplug::kPluggedInAgain));

TEST_F(PowerusbTest, ReadFailureEndsTheDriverWithStatusZero) {
  StartReady();
  device_.Device().FailReads(EPROTO);
  EXPECT_TRUE(stream_.WaitForLog("CM15: USB failure on the input side. Terminating task.", 5s))
      << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(kPauseBeforeAFatalEnd + kExitAfterTheEnd), 0);
}

TEST_F(PowerusbTest, ClearInterfaceFollowsTheFirmware) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('R'));
  ASSERT_TRUE(stream_.WaitForLog("CM15: Finally finished with the Clear Interface function", 10s))
      << stream_.Transcript();
  const auto writes = device_.Device().Writes();
  ASSERT_EQ(writes.size(), 2u);  // firmware "b": sequences B and C
  EXPECT_EQ(writes[0].size(), 19u);
  EXPECT_EQ(writes[1].size(), 19u);
  EXPECT_EQ(writes[1][2], 0x10);
}

TEST_F(PowerusbTest, RawDataIsWrittenAsBytes) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('X', std::string("\x06") + "8B0A1F"));
  ASSERT_TRUE(device_.Device().WaitForWrites(1, 5s));
  EXPECT_EQ(device_.Device().Writes()[0], (Bytes{0x8B, 0x0A, 0x1F}));
}

// An interface that answers each OUT write with 0x55 0.3 s after it, as a
// busy CM15 does. Raw data (an address write) and, 0.15 s later, an ON: the
// ON's address goes out once the raw write has its answer, its function
// once the address has its own, and the ON is echoed done only after the
// function's own answer, never on an answer meant for an earlier write.
TEST_F(PowerusbTest, RawDataBeforeACommandIsAnsweredBeforeTheCommandGoesOut) {
  StartReady();
  device_.Device().SetResponder([](const Bytes&) { return std::vector<Bytes>{}; });
  device_.Device().ClearWrites();
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::vector<Clock::time_point> answered;
  std::mutex answeredMutex;
  std::thread answering([&] {
    std::size_t seen = 0;
    std::vector<Clock::time_point> due;
    while (!stop) {
      const std::size_t writes = device_.Device().Writes().size();
      for (; seen < writes; ++seen) due.push_back(Clock::now() + 300ms);
      for (auto it = due.begin(); it != due.end();) {
        if (Clock::now() < *it) {
          ++it;
          continue;
        }
        device_.Device().PushIn({0x55});
        {
          const std::lock_guard<std::mutex> lock(answeredMutex);
          answered.push_back(Clock::now());
        }
        it = due.erase(it);
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto start = Clock::now();
  host_.Send(testsupport::EncodeCCcm('X', std::string("\x04") + "0466"));
  std::this_thread::sleep_for(150ms);
  const std::string on = testsupport::EncodeCHostPacket(UnitFields('2', '0', '0'));
  host_.Send(on);
  const auto echo = stream_.WaitFor(
      [&](const testsupport::CPacket& p) {
        return !p.IsLog() && p.kind != 'E' && !testsupport::IsUsbDriverReport(p) && p.raw.size() == on.size();
      },
      10s);
  const auto echoedAt = Clock::now();
  stop = true;
  answering.join();
  ASSERT_TRUE(echo.has_value()) << stream_.Transcript();
  EXPECT_EQ(echo->Byte(7), 0) << "the ON failed";
  const std::vector<Bytes> writes = device_.Device().Writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[0], (Bytes{0x04, 0x66}));
  EXPECT_EQ(writes[1], (Bytes{0x04, 0x66}));
  EXPECT_EQ(writes[2], (Bytes{0x06, 0x62}));
  // Three writes, each answered 0.3 s after it went out, one after the
  // other: the echo follows the third answer.
  const std::lock_guard<std::mutex> lock(answeredMutex);
  ASSERT_GE(answered.size(), 3u);
  EXPECT_GE(echoedAt, answered[2]) << "echoed before the function's own answer";
  EXPECT_GE(echoedAt - start, 850ms);
}

// A burst of distinct security reports (each reported at once) arrives
// while the driver waits in its start pause, and then the interface leaves
// or fails behind it.
enum class BehindTheBurst { kUnplug, kReadFailure };

class PowerusbBurstTest : public PowerusbTest, public testing::WithParamInterface<BehindTheBurst> {};

constexpr int kBurst = 1024;

Bytes SecurityReport(int n) {
  const auto id = static_cast<std::uint8_t>(n);
  const auto event = static_cast<std::uint8_t>(0x0C + n / 256);
  return {0x5D, 0x29, id, static_cast<std::uint8_t>(id ^ 0x0F), event, static_cast<std::uint8_t>(~event), 0x00, 0x00};
}

std::string SecurityAtHost(int n) {
  const char* digits = "0123456789ABCDEF";
  return RadioReport('S', static_cast<char>(0x0C + n / 256), digits[(n >> 4) & 15], digits[n & 15]);
}

// Every report reaches the host in order, also when the driver ends on a
// read failure: what was read before is served first. The departure or
// failure is acted on within about two seconds, once the reports before it
// are served.
TEST_P(PowerusbBurstTest, BurstWhileTheDriverWaitsThenTheInterfaceGoes) {
  device_.Plug();
  ASSERT_NO_FATAL_FAILURE(StartProgram(PowerusbRow()));
  ASSERT_TRUE(device_.Device().WaitForReader(5s));
  for (int n = 0; n < kBurst; ++n) device_.Device().PushIn(SecurityReport(n));
  ASSERT_TRUE(device_.Device().WaitForInTaken(30s));
  const bool unplug = GetParam() == BehindTheBurst::kUnplug;
  if (unplug) {
    device_.Unplug();
  } else {
    device_.Device().FailReads(EPROTO);
  }
  const char* acted = unplug ? "CM15: CM15 has terminated service (USB unplugged ?)"
                             : "CM15: USB failure on the input side. Terminating task.";
  EXPECT_TRUE(stream_.WaitForLog(acted, 3s)) << stream_.Transcript();

  int served = 0;
  while (served < kBurst) {
    const auto report = NextReport(5s);
    if (!report) break;
    ASSERT_EQ(report->raw, SecurityAtHost(served)) << served;
    ++served;
  }
  EXPECT_EQ(served, kBurst) << stream_.Transcript();
  if (unplug) {
    EXPECT_TRUE(driver_->Running());
    return;
  }
  EXPECT_EQ(driver_->WaitForExit(kPauseBeforeAFatalEnd + kExitAfterTheEnd), 0);
  EXPECT_EQ(stream_.Transcript().find("dropped unserved"), std::string::npos);
}

// Reports that arrive while a command waits for an acknowledgement that
// never comes are served as they come; when reads then fail, they and the
// ones still queued reach the host in order before the driver ends.
TEST_F(PowerusbTest, ReportsMetByAnUnansweredCommandAreServedBeforeAReadFailureEndsTheDriver) {
  StartReady();
  device_.SetAnswering(false);
  host_.Send(testsupport::EncodeCHostPacket(UnitFields('2', '0', '0')));
  ASSERT_TRUE(device_.Device().WaitForWrites(1, 5s));
  constexpr int kReports = 100;
  for (int n = 0; n < kReports; ++n) device_.Device().PushIn(SecurityReport(n));
  ASSERT_TRUE(device_.Device().WaitForInTaken(10s));
  device_.Device().FailReads(EPROTO);
  int served = 0;
  while (served < kReports) {
    const auto report = NextReport(10s);
    if (!report) break;
    ASSERT_EQ(report->raw, SecurityAtHost(served)) << served;
    ++served;
  }
  EXPECT_EQ(served, kReports) << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Behind, PowerusbBurstTest,
                         testing::Values(BehindTheBurst::kUnplug, BehindTheBurst::kReadFailure));

}  // namespace
