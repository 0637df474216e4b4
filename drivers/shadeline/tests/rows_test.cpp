// What the host and the interface see of the shade driver's rows, through
// the shared host link's and device port's checks.
#include "drivers/shadeline/rows.h"

#include <gtest/gtest.h>

#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

// "L2" is the level at which the row's onEveryCommand logs. The cases append the packet's command
// letter.
const std::string kAnnouncedCommand = "L2 received command from Quillard: ";
// The row supplies only the text after "L4 "; it has no field for this level.
const std::string kMalformed = "L4 somfy: Received malformed packet from host";

// The expected greeting is the row's tag "SOMFY:" with "id" joined straight on, so the colon must
// stay part of the tag.
INSTANTIATE_TEST_SUITE_P(ShadeLine, GreetingCheck, Values(GreetingCase{"", shadeline::HostRow(), "SOMFY:id", {}}),
                         CaseName());
// The two texts differ only in their number, so this catches quitLineQ and quitLineP being swapped
// in the row.
INSTANTIATE_TEST_SUITE_P(ShadeLine, QuitCheck,
                         Values(QuitCase{"", shadeline::HostRow(), "L2 The somfy pnx has been asked to quit. (1)",
                                         "L2 The somfy pnx has been asked to quit. (2)"}),
                         CaseName());
// No line for the toggle; in debug mode every packet is announced first.
INSTANTIATE_TEST_SUITE_P(ShadeLine, DebugToggleCheck,
                         Values(DebugToggleCase{"", shadeline::HostRow(), {}, {kAnnouncedCommand + "D"}}), CaseName());
// The first list is for debug mode off, the second for on. The raw data reaches the device in
// both, and with debug mode on the announcement comes before it.
INSTANTIATE_TEST_SUITE_P(
    ShadeLine, RawDataCheck,
    Values(RawDataCase{"", shadeline::HostRow(), {kRawDataOnDevice}, {kAnnouncedCommand + "X", kRawDataOnDevice}}),
    CaseName());
// The boolean is debug mode. The same ON packet gives no line with it off and the bare prefix with
// it on, as a key-value packet adds no letter. The last case fixes the order: the announcement,
// then the quit line.
INSTANTIATE_TEST_SUITE_P(
    ShadeLine, AnnounceCheck,
    Values(
        AnnounceCase{
            "NotOutsideDebugMode", shadeline::HostRow(), false, testsupport::EncodeKeyValue({{"mcmd", "ON"}}), {}},
        AnnounceCase{"KeyValuePacket",
                     shadeline::HostRow(),
                     true,
                     testsupport::EncodeKeyValue({{"mcmd", "ON"}}),
                     {kAnnouncedCommand}},
        AnnounceCase{"UnitCommand", shadeline::HostRow(), true, UnitPacket('2'), {kAnnouncedCommand + "2"}},
        AnnounceCase{"BeforeItsOwnLines",
                     shadeline::HostRow(),
                     true,
                     testsupport::EncodeCcm('P'),
                     {kAnnouncedCommand + "P", "L2 The somfy pnx has been asked to quit. (2)"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(ShadeLine, DriverCommandCheck, Values(RowCase{"", shadeline::HostRow()}), CaseName());
// These lines go with logsIncompleteKeyValue being true in the row. Their text comes from shared
// constants, as the row has no field for it.
INSTANTIATE_TEST_SUITE_P(ShadeLine, IncompleteCheck,
                         Values(IncompleteCase{
                             "", shadeline::HostRow(), {"L2 " + kIncompleteAfter10}, {"L2 " + kIncompleteAfter20}, {}}),
                         CaseName());
// The two kinds of packet fail with different lines: a common packet of length 0 gives
// malformedLine at level 4, a key-value packet of length 2 gives unreadableKeyValueLine at level
// 1.
INSTANTIATE_TEST_SUITE_P(
    ShadeLine, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", shadeline::HostRow(), kCommonLength0, {kMalformed}},
           BadLengthCase{
               "KeyValueLength2", shadeline::HostRow(), kKeyValueLength2, {"L1 unable to parse multipacket"}}),
    CaseName());
// Expects the same line as the common packet of length 0 above, so a new malformedLine text needs
// only kMalformed changed.
INSTANTIATE_TEST_SUITE_P(ShadeLine, UnreadableCheck, Values(UnreadableCase{"", shadeline::HostRow(), kMalformed, true}),
                         CaseName());
// Level byte and text together are cut to 250 bytes, one packet.
INSTANTIATE_TEST_SUITE_P(ShadeLine, LogCutCheck,
                         Values(LogCutCase{"Short", shadeline::HostRow(), 3, {3}},
                                LogCutCase{"Of241", shadeline::HostRow(), 241, {241}},
                                LogCutCase{"Of249", shadeline::HostRow(), 249, {249}},
                                LogCutCase{"Of250", shadeline::HostRow(), 250, {249}},
                                LogCutCase{"Of600", shadeline::HostRow(), 600, {249}}),
                         CaseName());
// The row has no field for this text, so it belongs to the shared host link.
INSTANTIATE_TEST_SUITE_P(ShadeLine, HostGoneCheck,
                         Values(PipeErrorCase{"", shadeline::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The limits repeat mostWaitingPackets and mostWaitingBytes from the row, 1024 packets and 1048576
// bytes; change them in both places together.
INSTANTIATE_TEST_SUITE_P(ShadeLine, BacklogCheck,
                         Values(BacklogCase{"", shadeline::HostRow(),
                                            "L4 somfy: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// The row holds a rate index, not a speed. This ties index 8 to B9600, so a shift in the index
// table would show.
INSTANTIATE_TEST_SUITE_P(ShadeLine, SerialLineSettingsCheck, Values(LineSettingsCase{"", shadeline::PortRow(), B9600}),
                         CaseName());
// The prefix carries its own colon and blank, because the failure text follows it directly.
INSTANTIATE_TEST_SUITE_P(ShadeLine, SerialFailureCheck, Values(SerialFailureCase{"", shadeline::PortRow(), "somfy: "}),
                         CaseName());
// The first and last lines start with the row's network name, the middle one is its
// connectionEventLine with the trailing blank kept. N replaces the tick count, which depends on
// timing.
INSTANTIATE_TEST_SUITE_P(ShadeLine, NetworkOpenCheck,
                         Values(NetworkOpenCase{"Debug",
                                                shadeline::PortRow(),
                                                shadeline::HostRow(),
                                                &Globals::DebugMode,
                                                {{4, "somfy opening IP connection, polling and waiting..."},
                                                 {4, "somfy Device connection event. "},
                                                 {4, "somfy Connection is open after N ticks."}}}),
                         CaseName());
// 600 repeats the row's openWaitTicks and OpenFailure(2) its failureLevel. No connection event
// line is expected, since the connection never opens.
INSTANTIATE_TEST_SUITE_P(ShadeLine, NetworkRefusedCheck,
                         Values(NetworkRefusedCase{"Debug",
                                                   shadeline::PortRow(),
                                                   shadeline::HostRow(),
                                                   &Globals::DebugMode,
                                                   600,
                                                   {{4, "somfy opening IP connection, polling and waiting..."},
                                                    {4, "somfy Connection failed to open after N ticks."},
                                                    OpenFailure(2)}}),
                         CaseName());

}  // namespace
}  // namespace portstest
