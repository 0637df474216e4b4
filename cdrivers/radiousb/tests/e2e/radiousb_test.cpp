// radiousb end to end: the program against a fake host and a CM19 on the
// emulated USB bus, through the real libusb code path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/radiousb/tests/fake_cm19.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/usb/usb_end_to_end.h"
#include "tests/support/usb/usb_program_test.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::CHostFields;

// The two frames expected at start, in this order. The first has the same bytes as ON P16 in the
// send tests, and FakeCm19 acknowledges both.
const Bytes kInit1 = {0x20, 0x34, 0xCB, 0x58, 0xA7};
const Bytes kInit2 = {0x80, 0x01, 0x00, 0x00, 0x14, 0x24, 0x20, 0x20};

// The fields of a host command for a wireless X10 unit. RadioReport starts from them too and
// replaces what differs in a report.
CHostFields Unit(char command, char house, char unit, std::uint8_t level = 0) {
  return WithInterface(UnitFields(command, house, unit, 0x08, level), 'M', 'w');
}

// A radio report ("M" X10, "S" security): function, house and unit, level 1.
std::string RadioReport(char interfaceType, char function, char house, char unit) {
  CHostFields f = Unit(function, house, unit, 1);
  f.interfaceType = interfaceType;
  // A report carries 0x88 where a command carries 0x08; with the command's flags the encoded bytes
  // would not match what the driver sends.
  f.flags = 0x88;
  return testsupport::EncodeCReport(f, "Ss");
}

// Describes this program to the shared USB tests as data: its log tag, the fake device, the lines
// and frames expected at start, and a table of commands with their frames and status. The waiting
// command is a single packet whose level asks for 200 moves, hence one repeat. The frame heard
// during the wait maps onto the expected report: 0x3A gives house '3' and unit 'A', and 0x0C is
// the function.
testsupport::UsbProgramRow RadiousbRow() {
  const Bytes dimStep = {0x20, 0x60, 0x9F, 0x98, 0x67};
  return {
      .program = "radiousb",
      .tag = "CM19: ",
      .name = "cm19a",
      .makeDevice = [] { return std::make_unique<FakeCm19>(); },
      .notFoundLines = {"No CM19 Found", "Error opening CM19 (1)", "Problem opening the device"},
      .startLines = {},
      .startWrites = {kInit1, kInit2},
      .commands = {
          {"ON B3", 'X', Unit('2', '1', '2'), {{0x20, 0x70, 0x8F, 0x08, 0xF7}}, 0},
          {"OFF A9", 'X', Unit('3', '0', '8'), {{0x20, 0x64, 0x9B, 0x20, 0xDF}}, 0},
          {"DIM A1 3", 'X', Unit('4', '0', '0', 3), {{0x20, 0x60, 0x9F, 0x00, 0xFF}, dimStep, dimStep, dimStep}, 0},
          {"All Lights On A", 'X', Unit('1', '0', '0'), {{0x20, 0x60, 0x9F, 0x90, 0x6F}}, 0},
          {"All Lights Off", 'X', Unit('6', '0', '0'), {}, 0},
          {"camera mount A", 'N', Unit('0', '0', '0'), {{0x14, 0x95, 0x60, 0x60}}, 0},
          {"camera mount A ;", 'N', Unit(';', '0', '0'), {{0x14, 0xA0, 0x6B, 0x60}}, 0},
          {"house G", 'X', Unit('2', 'G', '0'), {}, 4},
          {"function :", 'X', Unit(':', '0', '0'), {}, 3},
      },
      .unansweredLine = "No ack received for command to CM19",
      // A camera mount moved 200 times, each move awaiting its answer.
      .waitingCommand = {"camera mount A 200 moves", 'N', Unit('0', '0', '0', 200), {}, 0},
      .waitingRepeats = 1,
      .waitingAnsweredAtMost = 0,
      .heardDuringWait = {0x29, 0x3A, 0x35, 0x0C, 0xF3},
      .heardAtHost = RadioReport('S', 0x0C, '3', 'A'),
  };
}

using RadiousbTest = testsupport::UsbProgramFixture<FakeCm19, RadiousbRow>;

using testsupport::UsbProgramTest;

// Runs the shared parameterised tests on the row above. The tests below cover what the row does
// not describe.
INSTANTIATE_TEST_SUITE_P(Radiousb, UsbProgramTest, testing::Values(RadiousbRow()), testsupport::ProgramNameOf);

TEST_F(RadiousbTest, MonitorModeWritesNothing) {
  StartReady();
  // Waiting for the log line makes sure the mode has changed before the first command goes out;
  // otherwise that command could still reach the device.
  host_.Send(testsupport::EncodeCCcm('M'));
  ASSERT_TRUE(stream_.WaitForLog("CM19:  is now in Monitor mode.", 5s));
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(Unit('4', '0', '0', 5))), 0);
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(Unit('0', '0', '0', 2), 'N')), 0);
  EXPECT_TRUE(device_.Device().Writes().empty());
  // Leaves monitor mode. The single ON in the final list also shows that the two earlier commands
  // were not kept and sent later.
  host_.Send(testsupport::EncodeCCcm('A'));
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(Unit('2', '1', '2'))), 0);
  EXPECT_EQ(device_.Device().Writes(), (std::vector<Bytes>{{0x20, 0x70, 0x8F, 0x08, 0xF7}}));
}

TEST_F(RadiousbTest, RadioTrafficReachesTheHostOnceInsideTheWindow) {
  StartReady();
  const Bytes a1On = {0x20, 0x60, 0x9F, 0x00, 0xFF};
  // Ten copies of one frame must give one report. More than one is needed, since an X10 frame is
  // reported on its second copy.
  for (int i = 0; i < 10; ++i) device_.Device().PushIn(a1On);
  device_.Device().PushIn({0x29, 0x3A, 0x35, 0x0C, 0xF3});
  // An 8-bit security remote: address, address XOR 0x0F, key, key XOR 0xFF.
  device_.Device().PushIn({0x20, 0xE2, 0xED, 0x0A, 0xF5});
  std::vector<std::string> reports;
  while (auto report = NextReport(5s)) {
    reports.push_back(report->raw);
    // Byte 8 of a report is the function. 0x0A belongs to the last frame pushed, so the loop ends
    // there instead of waiting another 5 s for nothing.
    if (report->raw[8] == 0x0A) break;
  }
  ASSERT_EQ(reports.size(), 3u) << stream_.Transcript();
  EXPECT_EQ(reports[0], RadioReport('M', '2', '0', '0'));
  EXPECT_EQ(reports[1], RadioReport('S', 0x0C, '3', 'A'));
  EXPECT_EQ(reports[2], RadioReport('S', 0x0A, 'E', '2'));
}

TEST_F(RadiousbTest, UnplugIsReportedWritesFailAndTheDriverRunsOn) {
  StartReady();
  device_.Unplug();
  // Waits until the driver has noticed the unplugging, so the command below meets a device already
  // known to be gone.
  EXPECT_TRUE(stream_.WaitForLog("CM19: CM19 has terminated service (USB unplugged ?)", 5s)) << stream_.Transcript();
  // A command that cannot reach the transceiver is answered with the
  // failure, not with success.
  EXPECT_EQ(SendAndEcho(testsupport::EncodeCHostPacket(Unit('2', '0', '0'))), 4);
  EXPECT_TRUE(driver_->Running());
}

TEST_F(RadiousbTest, ClearAndRawData) {
  StartReady();
  host_.Send(testsupport::EncodeCCcm('R'));
  ASSERT_TRUE(stream_.WaitForLog("CM19: Clearing Memory in the CM19", 5s)) << stream_.Transcript();
  host_.Send(testsupport::EncodeCCcm('X', std::string("\x06") + "8B0A1F"));
  // FakeCm19 does not answer a frame starting with 0x9B, so the raw data has to follow without an
  // acknowledgement of the clear frame.
  ASSERT_TRUE(device_.Device().WaitForWrites(2, 5s));
  const auto writes = device_.Device().Writes();
  EXPECT_EQ(writes[0].size(), 16u);
  EXPECT_EQ(writes[0][0], 0x9B);
  // The count of 6 characters makes three bytes: 8B, 0A and 1F.
  EXPECT_EQ(writes[1], (Bytes{0x8B, 0x0A, 0x1F}));
}

}  // namespace
