// The dispatcher of host packets, setting by setting of the row: commands
// for the driver itself (quit, ping, debug, raw data) and unit commands for
// the driver object, with what each sends to the host and to the device.
// The test bodies are the host-row checks; the rows here are the tests' own.
#include "hostlink/command_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostlink/tests/host_row_checks.h"

namespace hostlink_test {
namespace {

using hostlink::DeviceDebugLine;
using hostlink::RefusalLine;
using testing::Values;

const std::string kAnnounced = "L2 " + kTestAnnounced;

INSTANTIATE_TEST_SUITE_P(Rows, QuitCheck,
                         Values(QuitCase{"AsLogPackets", TestRow(), "L2 test asked to quit (Q)",
                                         "L2 test asked to quit (P)"},
                                QuitCase{"AsKeyValueLines", TestRow({.logLine = KeyValueLogLine}),
                                         "WrtL2 test asked to quit (Q)", "WrtL2 test asked to quit (P)"}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(
    Rows, DebugToggleCheck,
    Values(DebugToggleCase{"LoggedAtLevelFour", TestRow(), {"L4 DEBUG MODE ON"}, {"L4 DEBUG MODE OFF"}},
           DebugToggleCase{"AsKeyValueLines",
                           TestRow({.logLine = KeyValueLogLine}),
                           {"WrtL4 DEBUG MODE ON"},
                           {"WrtL4 DEBUG MODE OFF"}},
           DebugToggleCase{"DeviceToldBeforeTheLine",
                           TestRow({.deviceDebugLine = DeviceDebugLine::BeforeLog}),
                           {"device debug=on\r", "L4 DEBUG MODE ON"},
                           {"device debug=off\r", "L4 DEBUG MODE OFF"}},
           DebugToggleCase{"DeviceToldAfterTheLine",
                           TestRow({.deviceDebugLine = DeviceDebugLine::AfterLog}),
                           {"L4 DEBUG MODE ON", "device debug=on\r"},
                           {"L4 DEBUG MODE OFF", "device debug=off\r"}},
           DebugToggleCase{
               "OwnLinesAndLevel",
               TestRow({.debugOnLine = "test debugging", .debugOffLine = "test quiet", .debugToggleLevel = 3}),
               {"L3 test debugging"},
               {"L3 test quiet"}},
           // No line for the toggle; in debug mode every packet is announced
           // first.
           DebugToggleCase{"UnloggedButAnnounced",
                           TestRow({.logsDebugToggle = false, .onEveryCommand = AnnounceCommand}),
                           {},
                           {kAnnounced + "D"}}),
    CaseName());

const std::vector<std::string> kRefused = {"L2 test refuses ( A1 )", "L2 test refuses 4 bytes"};

INSTANTIATE_TEST_SUITE_P(
    Rows, RawDataCheck,
    Values(RawDataCase{"DebugLineOnly", TestRow(), {}, {"L2 " + kRawDataDebugLine}},
           RawDataCase{
               "DebugLineAsKeyValueLine", TestRow({.logLine = KeyValueLogLine}), {}, {"WrtL2 " + kRawDataDebugLine}},
           RawDataCase{"Ignored", TestRow({.onRawData = IgnoreRawData}), {}, {}},
           RawDataCase{"PortThenDebugLine",
                       TestRow({.onRawData = DeviceThenLine}),
                       {kRawDataOnDevice},
                       {kRawDataOnDevice, "L2 " + kRawDataDebugLine}},
           RawDataCase{"DebugLineThenPort",
                       TestRow({.onRawData = LineThenDevice}),
                       {kRawDataOnDevice},
                       {"L2 " + kRawDataDebugLine, kRawDataOnDevice}},
           RawDataCase{"PortOnly",
                       TestRow({.onRawData = CommandSupportModule::SendToDevice}),
                       {kRawDataOnDevice},
                       {kRawDataOnDevice}},
           RawDataCase{"PortOnlyAnnounced",
                       TestRow({.onRawData = CommandSupportModule::SendToDevice, .onEveryCommand = AnnounceCommand}),
                       {kRawDataOnDevice},
                       {kAnnounced + "X", kRawDataOnDevice}},
           RawDataCase{"RefusedWithTheRowsOwnLines", TestRow({.onRawData = RefuseRawData}), kRefused, kRefused}),
    CaseName());

// A long raw-data line: the host link cuts it at 240 bytes a log packet,
// whichever way the row's hook sends it.
INSTANTIATE_TEST_SUITE_P(
    Rows, LongRawDataCheck,
    Values(LongRawDataCase{"CutByTheHostLink", TestRow({.onRawData = DeviceThenLine}), {240, 16}, true},
           LongRawDataCase{
               "SentWholeAndCutByTheHostLink", TestRow({.onRawData = WholeLineThenDevice}), {240, 16}, false}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusalCheck,
    Values(RefusalCase{"Plain", TestRow(), "L4 error handling command"},
           RefusalCase{"WithTheCommandName", TestRow({.refusalLine = RefusalLine::WithCommandName}),
                       "L4 error handling command (ON)"},
           RefusalCase{"WithTheCommandNameAsKeyValueLine",
                       TestRow({.logLine = KeyValueLogLine, .refusalLine = RefusalLine::WithCommandName}),
                       "WrtL4 error handling command (ON)"}),
    CaseName());

const hostlink::HostLinkProfile kAnnouncing = TestRow({.onEveryCommand = AnnounceCommand});
const std::string kOn = testsupport::EncodeKeyValue({{"mcmd", "ON"}});

INSTANTIATE_TEST_SUITE_P(Rows, AnnounceCheck,
                         Values(AnnounceCase{"NotOutsideDebugMode", kAnnouncing, false, kOn, {}},
                                AnnounceCase{"KeyValuePacket", kAnnouncing, true, kOn, {kAnnounced}},
                                AnnounceCase{"UnitCommand", kAnnouncing, true, UnitPacket('2'), {kAnnounced + "2"}},
                                AnnounceCase{"BeforeItsOwnLines",
                                             kAnnouncing,
                                             true,
                                             testsupport::EncodeCcm('P'),
                                             {kAnnounced + "P", "L2 test asked to quit (P)"}},
                                AnnounceCase{"NotWithoutTheSetting", TestRow(), true, kOn, {}}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(Rows, DriverCommandCheck,
                         Values(RowCase{"Plain", TestRow()},
                                RowCase{"AsKeyValueLines", TestRow({.logLine = KeyValueLogLine})},
                                RowCase{"LowerCaseKeyValueHeader", TestRow({.dialect = {.keyValueHeader = 'j'}})}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace hostlink_test {
namespace {

// Where the row tells the device of the debug switch, the flag changes
// only with the device's line: never for a line refused at once or later
// (a stall refuses the lines still waiting), and a switch while a line
// waits goes from the state that line leads to.
TEST(DebugSwitchTest, TheFlagChangesOnlyWithItsDeviceLine) {
  enum class Fate { kTaken, kRefusedAtOnce, kHeld };
  struct Step {
    Fate fate;
    // What is done with the lines held so far after this switch: nothing,
    // all taken, or all refused (a stall).
    enum class Then { kNothing, kTakeHeld, kRefuseHeld } then = Then::kNothing;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // sent to the device, in order
    bool flagAfter;
  };
  using Then = Step::Then;
  const Case cases[] = {
      {"taken at once", {{Fate::kTaken}, {Fate::kTaken}}, {"debug=on\r", "debug=off\r"}, false},
      {"refused at once", {{Fate::kRefusedAtOnce}, {Fate::kTaken}}, {"debug=on\r", "debug=on\r"}, true},
      {"refused later by a stall", {{Fate::kHeld, Then::kRefuseHeld}, {Fate::kTaken}}, {"debug=on\r", "debug=on\r"},
       true},
      {"taken later", {{Fate::kHeld, Then::kTakeHeld}, {Fate::kTaken}}, {"debug=on\r", "debug=off\r"}, false},
      {"a second switch while the first waits", {{Fate::kHeld}, {Fate::kHeld, Then::kTakeHeld}},
       {"debug=on\r", "debug=off\r"}, false},
      {"both waiting, then refused", {{Fate::kHeld}, {Fate::kHeld, Then::kRefuseHeld}, {Fate::kTaken}},
       {"debug=on\r", "debug=off\r", "debug=on\r"}, true},
  };
  for (const auto row : {DeviceDebugLine::BeforeLog, DeviceDebugLine::AfterLog}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ResetHostLinkState();
      hostlink::InstallProfile(TestRow({.logLine = [](const std::string&, int) {}, .deviceDebugLine = row}));
      std::vector<std::string> lines;
      std::vector<rt::PendingAction> held;
      Fate fate = Fate::kTaken;
      CommandSupportModule::SetDeviceSender([&](const std::string& bytes, rt::PendingAction onSent) {
        lines.push_back(bytes);
        if (fate == Fate::kTaken) onSent();
        if (fate == Fate::kHeld) held.push_back(std::move(onSent));
      });
      for (const Step& step : c.steps) {
        fate = step.fate;
        const bool before = Globals::DebugMode;
        Dispatch(testsupport::EncodeCcm('D'));
        if (step.fate != Fate::kTaken) {
          EXPECT_EQ(Globals::DebugMode, before) << "switched before its line was taken";
        }
        if (step.then == Then::kTakeHeld) {
          for (auto& onSent : held) onSent();
        }
        if (step.then != Then::kNothing) held.clear();  // taken or let go unrun
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(Globals::DebugMode, c.flagAfter);
    }
  }
  ResetHostLinkState();
}

}  // namespace
}  // namespace hostlink_test
