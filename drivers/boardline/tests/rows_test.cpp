// What the host and the device see of the board driver's rows, through the
// shared host link's and device port's checks.
#include "drivers/boardline/rows.h"

#include <gtest/gtest.h>

#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

// Expected log lines start with "L" and their level, so this one is logged at level 4. Two of the
// checks below share it.
const std::string kMalformed = "L4 arduino: Received malformed packet from host";

// The greeting is "arduino:" followed by the driver's id, here "id". Each suite is instantiated in
// the namespace of its check, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Boardline, GreetingCheck,
                         Values(GreetingCase{"", boardline::HostRow(), "arduino:id", {"L2 arduino PNX connecting..."}}),
                         CaseName());
// The two texts differ only in the closing number; the quit command sent as CCM 'P' gives the one
// with (2).
INSTANTIATE_TEST_SUITE_P(Boardline, QuitCheck,
                         Values(QuitCase{"", boardline::HostRow(), "L2 The arduino pnx has been asked to quit. (1)",
                                         "L2 The arduino pnx has been asked to quit. (2)"}),
                         CaseName());
// The order counts: the host reads of the new mode first, then the board gets its line, ended by a
// carriage return.
INSTANTIATE_TEST_SUITE_P(Boardline, DebugToggleCheck,
                         Values(DebugToggleCase{"",
                                                boardline::HostRow(),
                                                {"L4 DEBUG MODE ON", "device debug=on\r"},
                                                {"L4 DEBUG MODE OFF", "device debug=off\r"}}),
                         CaseName());
// The bytes reach the device in both lists. In debug mode a level 2 line showing them comes first.
INSTANTIATE_TEST_SUITE_P(
    Boardline, RawDataCheck,
    Values(RawDataCase{"", boardline::HostRow(), {kRawDataOnDevice}, {"L2 " + kRawDataDebugLine, kRawDataOnDevice}}),
    CaseName());
// A refused unit command gets this line and no acknowledgement.
INSTANTIATE_TEST_SUITE_P(Boardline, RefusalCheck,
                         Values(RefusalCase{"", boardline::HostRow(), "L4 error handling command"}), CaseName());
INSTANTIATE_TEST_SUITE_P(Boardline, DriverCommandCheck, Values(RowCase{"", boardline::HostRow()}), CaseName());
// Both notices are at level 2, and the last list expects no line.
INSTANTIATE_TEST_SUITE_P(Boardline, IncompleteCheck,
                         Values(IncompleteCase{
                             "", boardline::HostRow(), {"L2 " + kIncompleteAfter10}, {"L2 " + kIncompleteAfter20}, {}}),
                         CaseName());
// The two bad lengths end differently: a common packet of length 0 is reported as malformed at
// level 4, a key-value packet of length 2 as a parse failure at level 1. With two cases in one
// suite, each needs its own name.
INSTANTIATE_TEST_SUITE_P(
    Boardline, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", boardline::HostRow(), kCommonLength0, {kMalformed}},
           BadLengthCase{
               "KeyValueLength2", boardline::HostRow(), kKeyValueLength2, {"L1 unable to parse multipacket"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(Boardline, UnreadableCheck, Values(UnreadableCase{"", boardline::HostRow(), kMalformed, true}),
                         CaseName());
// This text carries no level mark, unlike the log lines, and its carriage returns and line feed
// are part of what is compared.
INSTANTIATE_TEST_SUITE_P(Boardline, HostGoneCheck,
                         Values(PipeErrorCase{"", boardline::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The shift is done in size_t and gives 1,048,576.
INSTANTIATE_TEST_SUITE_P(Boardline, BacklogCheck,
                         Values(BacklogCase{"", boardline::HostRow(),
                                            "L4 arduino: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// B9600 is the termios constant for 9600 baud; the sketch must use the same rate, or its lines
// arrive garbled.
INSTANTIATE_TEST_SUITE_P(Boardline, SerialLineSettingsCheck, Values(LineSettingsCase{"", boardline::PortRow(), B9600}),
                         CaseName());
// The blank after the colon belongs to the prefix, as in "arduino: unable to find a serial port
// named: ".
INSTANTIATE_TEST_SUITE_P(Boardline, SerialFailureCheck,
                         Values(SerialFailureCase{"", boardline::PortRow(), "arduino: "}), CaseName());
// The host row is needed beside the port row because opening the port also writes lines to the
// host.
INSTANTIATE_TEST_SUITE_P(Boardline, NetworkOpenCheck,
                         Values(NetworkOpenCase{
                             "", boardline::PortRow(), boardline::HostRow(), nullptr, {kPortIsOpen}}),
                         CaseName());
// This case names the debug flag, where the open check above passes nullptr. All three lines are
// at level 4 and in this order; N stands in for the tick count, which differs from run to run.
INSTANTIATE_TEST_SUITE_P(Boardline, NetworkRefusedCheck,
                         Values(NetworkRefusedCase{"Debug",
                                                   boardline::PortRow(),
                                                   boardline::HostRow(),
                                                   &Globals::DebugMode,
                                                   600,
                                                   {{4, "arduino opening IP connection, polling and waiting..."},
                                                    {4, "arduino Connection failed to open after N ticks."},
                                                    OpenFailure(4)}}),
                         CaseName());

}  // namespace
}  // namespace portstest
