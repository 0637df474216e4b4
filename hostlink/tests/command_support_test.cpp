// The dispatcher of host packets, setting by setting of the row: commands
// for the driver itself (quit, ping, debug, raw data) and unit commands for
// the driver object, with what each sends to the host and to the device.
// The test bodies are the host-row checks; the rows here are the tests' own.
#include "hostlink/command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/tests/host_row_checks.h"

namespace hostlink_test {
namespace {

using hostlink::DeviceDebugLine;
using hostlink::RawDataHandling;
using hostlink::RefusalLine;
using testing::Values;

INSTANTIATE_TEST_SUITE_P(Rows, QuitCheck,
                         Values(QuitCase{"AsLogPackets", TestRow(), "L2 test asked to quit (Q)",
                                         "L2 test asked to quit (P)"},
                                QuitCase{"AsKeyValueLines", TestRow({.logsThroughKeyValueLines = true}),
                                         "WrtL2 test asked to quit (Q)", "WrtL2 test asked to quit (P)"}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(Rows, DebugToggleCheck,
                         Values(DebugToggleCase{"LoggedAtLevelFour",
                                                TestRow(),
                                                DebugFlag::Globals,
                                                {"L4 DEBUG MODE ON"},
                                                {"L4 DEBUG MODE OFF"}},
                                DebugToggleCase{"AsKeyValueLines",
                                                TestRow({.logsThroughKeyValueLines = true}),
                                                DebugFlag::Globals,
                                                {"WrtL4 DEBUG MODE ON"},
                                                {"WrtL4 DEBUG MODE OFF"}},
                                DebugToggleCase{"DeviceToldBeforeTheLine",
                                                TestRow({.deviceDebugLine = DeviceDebugLine::BeforeLog}),
                                                DebugFlag::Globals,
                                                {"device debug=on\r", "L4 DEBUG MODE ON"},
                                                {"device debug=off\r", "L4 DEBUG MODE OFF"}},
                                DebugToggleCase{"DeviceToldAfterTheLine",
                                                TestRow({.deviceDebugLine = DeviceDebugLine::AfterLog}),
                                                DebugFlag::Globals,
                                                {"L4 DEBUG MODE ON", "device debug=on\r"},
                                                {"L4 DEBUG MODE OFF", "device debug=off\r"}},
                                DebugToggleCase{"OwnFlagLinesAndLevel",
                                                TestRow({.debugFlagInCommandSupport = true,
                                                         .debugOnLine = "test debugging",
                                                         .debugOffLine = "test quiet",
                                                         .debugToggleLevel = 3}),
                                                DebugFlag::CommandSupport,
                                                {"L3 test debugging"},
                                                {"L3 test quiet"}},
                                // No line for the toggle; in debug mode every packet is announced first.
                                DebugToggleCase{"UnloggedButAnnounced",
                                                TestRow({.logsDebugToggle = false, .logsEveryCommandInDebug = true}),
                                                DebugFlag::Globals,
                                                {},
                                                {kAnnouncedCommand + "D"}}),
                         CaseName());

const std::vector<std::string> kOneWay = {"L2 raw data is (A1)", "L2 len raw data: 4",
                                          "L2 the meter is one way, no data can be sent to it"};

INSTANTIATE_TEST_SUITE_P(
    Rows, RawDataCheck,
    Values(RawDataCase{"DebugLineOnly", TestRow(), {}, {"L2 " + kRawDataDebugLine}},
           RawDataCase{"DebugLineAsKeyValueLine",
                       TestRow({.logsThroughKeyValueLines = true}),
                       {},
                       {"WrtL2 " + kRawDataDebugLine}},
           RawDataCase{"DebugLineOnTheCommandSupportFlag",
                       TestRow({.debugFlagInCommandSupport = true}),
                       {},
                       {"L2 " + kRawDataDebugLine}},
           RawDataCase{"Ignored", TestRow({.rawData = RawDataHandling::Ignore}), {}, {}},
           RawDataCase{"PortThenDebugLine",
                       TestRow({.rawData = RawDataHandling::PortThenDebugLine}),
                       {kRawDataOnDevice},
                       {kRawDataOnDevice, "L2 " + kRawDataDebugLine}},
           RawDataCase{"DebugLineThenPort",
                       TestRow({.rawData = RawDataHandling::DebugLineThenPort}),
                       {kRawDataOnDevice},
                       {"L2 " + kRawDataDebugLine, kRawDataOnDevice}},
           RawDataCase{"DebugLineThroughTheWritelog",
                       TestRow({.rawData = RawDataHandling::DebugLineThenPort,
                                .rawDataLineThroughWritelog = true,
                                .writelogPieceChars = 200}),
                       {kRawDataOnDevice},
                       {"L2 " + kRawDataDebugLine, kRawDataOnDevice}},
           RawDataCase{
               "PortOnly", TestRow({.rawData = RawDataHandling::PortOnly}), {kRawDataOnDevice}, {kRawDataOnDevice}},
           RawDataCase{"PortOnlyAnnounced",
                       TestRow({.rawData = RawDataHandling::PortOnly, .logsEveryCommandInDebug = true}),
                       {kRawDataOnDevice},
                       {kAnnouncedCommand + "X", kRawDataOnDevice}},
           RawDataCase{"RefusedByAOneWayDevice", TestRow({.rawData = RawDataHandling::RefuseOneWayMeter}), kOneWay,
                       kOneWay}),
    CaseName());

// A long raw-data line: the host link cuts it at 240 bytes a log packet,
// unless the row sends it through its writelog, which cuts it at its own
// piece size.
INSTANTIATE_TEST_SUITE_P(
    Rows, LongRawDataCheck,
    Values(
        LongRawDataCase{"CutByTheHostLink", TestRow({.rawData = RawDataHandling::PortThenDebugLine}), {240, 16}, true},
        LongRawDataCase{"CutByTheWritelog",
                        TestRow({.rawData = RawDataHandling::DebugLineThenPort,
                                 .rawDataLineThroughWritelog = true,
                                 .writelogPieceChars = 200}),
                        {200, 56},
                        false},
        LongRawDataCase{"WritelogWithoutPiecesLeavesItToTheHostLink",
                        TestRow({.rawData = RawDataHandling::DebugLineThenPort, .rawDataLineThroughWritelog = true}),
                        {240, 16},
                        false}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusalCheck,
    Values(RefusalCase{"Plain", TestRow(), "L4 error handling command"},
           RefusalCase{"WithTheCommandName", TestRow({.refusalLine = RefusalLine::WithCommandName}),
                       "L4 error handling command (ON)"},
           RefusalCase{"WithTheCommandNameAsKeyValueLine",
                       TestRow({.logsThroughKeyValueLines = true, .refusalLine = RefusalLine::WithCommandName}),
                       "WrtL4 error handling command (ON)"}),
    CaseName());

const hostlink::HostLinkProfile kAnnouncing = TestRow({.logsEveryCommandInDebug = true});
const std::string kOn = testsupport::EncodeKeyValue({{"mcmd", "ON"}});

INSTANTIATE_TEST_SUITE_P(Rows, AnnounceCheck,
                         Values(AnnounceCase{"NotOutsideDebugMode", kAnnouncing, false, kOn, {}},
                                AnnounceCase{"KeyValuePacket", kAnnouncing, true, kOn, {kAnnouncedCommand}},
                                AnnounceCase{
                                    "UnitCommand", kAnnouncing, true, UnitPacket('2'), {kAnnouncedCommand + "2"}},
                                AnnounceCase{"BeforeItsOwnLines",
                                             kAnnouncing,
                                             true,
                                             testsupport::EncodeCcm('P'),
                                             {kAnnouncedCommand + "P", "L2 test asked to quit (P)"}},
                                AnnounceCase{"NotWithoutTheSetting", TestRow(), true, kOn, {}}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(Rows, DriverCommandCheck,
                         Values(RowCase{"Plain", TestRow()},
                                RowCase{"AsKeyValueLines", TestRow({.logsThroughKeyValueLines = true})},
                                RowCase{"LowerCaseKeyValueHeader", TestRow({.dialect = {.keyValueHeader = 'j'}})}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test
