// What the host and the device see of the thermostat driver's rows, through
// the shared host link's and device port's checks.
#include "drivers/thermoline/rows.h"

#include <gtest/gtest.h>

#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

// "L4 " is the log level in front of the text, the notation used for expected log lines throughout
// these rows. Shared by the length check and the unreadable packet check.
const std::string kMalformed = "L4 QTherm: Received malformed packet from host";

// The text before the colon is the driver's own, the one after it the id. The case name is empty
// because the suite holds a single case.
INSTANTIATE_TEST_SUITE_P(Thermoline, GreetingCheck,
                         Values(GreetingCase{"", thermoline::HostRow(), "qtherm:id", {"L2 QTherm PNX connecting..."}}),
                         CaseName());
// Both texts are the same but for the closing number, which shows in the log which command ended
// the driver.
INSTANTIATE_TEST_SUITE_P(Thermoline, QuitCheck,
                         Values(QuitCase{"", thermoline::HostRow(), "L2 The qTherm pnx has been asked to quit. (1)",
                                         "L2 The qTherm pnx has been asked to quit. (2)"}),
                         CaseName());
// A "device " prefix marks bytes written to the thermostat, as opposed to a log line for the host.
// Each switch has to produce both.
INSTANTIATE_TEST_SUITE_P(Thermoline, DebugToggleCheck,
                         Values(DebugToggleCase{"",
                                                thermoline::HostRow(),
                                                {"device debug=on\r", "L4 DEBUG MODE ON"},
                                                {"device debug=off\r", "L4 DEBUG MODE OFF"}}),
                         CaseName());
// The first list is for normal operation and the second for debug mode: the device gets the same
// bytes in both, and only debug mode adds the log line.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, RawDataCheck,
    Values(RawDataCase{"", thermoline::HostRow(), {kRawDataOnDevice}, {kRawDataOnDevice, "L2 " + kRawDataDebugLine}}),
    CaseName());
// The two pieces add up to 256: one full piece of 240 and the 16 left over.
INSTANTIATE_TEST_SUITE_P(Thermoline, LongRawDataCheck,
                         Values(LongRawDataCase{"", thermoline::HostRow(), {240, 16}, true}), CaseName());
INSTANTIATE_TEST_SUITE_P(Thermoline, RefusalCheck,
                         Values(RefusalCase{"", thermoline::HostRow(), "L4 error handling command"}), CaseName());
// The empty list at the end means that this driver logs nothing about the command.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, AnnounceCheck,
    Values(AnnounceCase{
        "NotAnnounced", thermoline::HostRow(), true, testsupport::EncodeKeyValue({{"mcmd", "ON"}}), {}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(Thermoline, DriverCommandCheck, Values(RowCase{"", thermoline::HostRow()}), CaseName());
// The cut leaves the driver with only the first four bytes, which it must keep and join with the
// rest.
INSTANTIATE_TEST_SUITE_P(Thermoline, SplitCheck,
                         Values(SplitCase{"KeyValueOf260BytesAfterFour", thermoline::HostRow(), KeyValueOfLength(260),
                                          4}),
                         CaseName());
// Two different level 2 lines are expected, one after 10 and another after 20, and then nothing
// more.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, IncompleteCheck,
    Values(IncompleteCase{"", thermoline::HostRow(), {"L2 " + kIncompleteAfter10}, {"L2 " + kIncompleteAfter20}, {}}),
    CaseName());
// The two lengths are refused in different places: the first gives the general malformed line at
// level 4, the second a parser message at level 1.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", thermoline::HostRow(), kCommonLength0, {kMalformed}},
           BadLengthCase{
               "KeyValueLength2", thermoline::HostRow(), kKeyValueLength2, {"L1 unable to parse multipacket"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(Thermoline, UnreadableCheck,
                         Values(UnreadableCase{"", thermoline::HostRow(), kMalformed, true}), CaseName());
// 481 is 240 + 240 + 1, the shortest text that needs a third piece, so an error of one at the cut
// would show.
INSTANTIATE_TEST_SUITE_P(Thermoline, LogCutCheck, Values(LogCutCase{"", thermoline::HostRow(), 481, {240, 240, 1}}),
                         CaseName());
// Compared with its control characters: a carriage return in front, carriage return and line feed
// behind.
INSTANTIATE_TEST_SUITE_P(Thermoline, HostGoneCheck,
                         Values(PipeErrorCase{"", thermoline::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The figures are 1024 and 1,048,576 (2 to the power of 20). A command beyond the backlog is
// dropped with a log line, so the host can tell that it was not carried out.
INSTANTIATE_TEST_SUITE_P(Thermoline, BacklogCheck,
                         Values(BacklogCase{"", thermoline::HostRow(),
                                            "L4 QTherm: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// The same speed that the end-to-end serial test reads back from the pseudo-terminal.
INSTANTIATE_TEST_SUITE_P(Thermoline, SerialLineSettingsCheck,
                         Values(LineSettingsCase{"", thermoline::PortRow(), B9600}), CaseName());
// Failure lines of the port start with this prefix, including its space.
INSTANTIATE_TEST_SUITE_P(Thermoline, SerialFailureCheck,
                         Values(SerialFailureCase{"", thermoline::PortRow(), "qTherm: "}), CaseName());
// The text "twelve bytes" is itself 12 characters long, which gives the count in the expected
// line; change one and the other must follow. Without a debug flag (nullptr) the bytes are still
// there but no line may appear (nullopt).
INSTANTIATE_TEST_SUITE_P(Thermoline, SerialFlushCheck,
                         Values(SerialFlushCase{"CountInDebugMode", thermoline::PortRow(), thermoline::HostRow(),
                                                &Globals::DebugMode, "twelve bytes", "port flush reads 12 bytes."},
                                SerialFlushCase{"EmptyInDebugMode", thermoline::PortRow(), thermoline::HostRow(),
                                                &Globals::DebugMode, "", "port flush empty"},
                                SerialFlushCase{"SilentOutsideDebugMode", thermoline::PortRow(), thermoline::HostRow(),
                                                nullptr, "twelve bytes", std::nullopt}),
                         CaseName());
// Debug mode puts three progress lines in front of the one that is logged either way, and their
// order is part of the check. N stands in for the tick count, which differs from run to run. The
// space after "event." belongs to the text.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, NetworkOpenCheck,
    Values(NetworkOpenCase{"", thermoline::PortRow(), thermoline::HostRow(), nullptr, {kPortIsOpen}},
           NetworkOpenCase{"Debug",
                           thermoline::PortRow(),
                           thermoline::HostRow(),
                           &Globals::DebugMode,
                           {{4, "qTherm opening IP connection, polling and waiting..."},
                            {4, "qTherm Device connection event. "},
                            {4, "qTherm Connection is open after N ticks."},
                            kPortIsOpen}}),
    CaseName());
// The failure line at level 4 appears with and without debug mode. Debug mode only adds the
// opening line and the tick count before it, and "port is open" must not show up in either case.
INSTANTIATE_TEST_SUITE_P(
    Thermoline, NetworkRefusedCheck,
    Values(NetworkRefusedCase{"", thermoline::PortRow(), thermoline::HostRow(), nullptr, 600, {OpenFailure(4)}},
           NetworkRefusedCase{"Debug",
                              thermoline::PortRow(),
                              thermoline::HostRow(),
                              &Globals::DebugMode,
                              600,
                              {{4, "qTherm opening IP connection, polling and waiting..."},
                               {4, "qTherm Connection failed to open after N ticks."},
                               OpenFailure(4)}}),
    CaseName());
// The first bytes from the device already form a complete reading, and none of them may be lost.
INSTANTIATE_TEST_SUITE_P(Thermoline, FirstChunkCheck,
                         Values(FirstChunkCase{"KeepsAll", thermoline::PortRow(), "TEMP=21.5\r", true}), CaseName());

}  // namespace
}  // namespace portstest
