// What the host and the sensor's line see of the range finder driver's rows,
// through the shared host link's and device port's checks.
#include "drivers/rangefinder/rows.h"

#include <gtest/gtest.h>

#include "hostlink/globals.h"
#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

// "L4" is the log level and the rest is the text. Shared by the bad-length and unreadable cases
// below, which expect the same line for both kinds of damage.
const std::string kMalformed = "L4 MaxSonar: Received malformed packet from host";

// The test bodies come from the shared check headers; this file supplies only the rows and what
// they should produce. Expected texts are spelled out rather than taken from the row, so a changed
// wording in HostRow() fails here. The prefix RangeFinder sets these instances apart in the test
// names.
INSTANTIATE_TEST_SUITE_P(RangeFinder, GreetingCheck,
                         Values(GreetingCase{
                             "", rangefinder::HostRow(), "MaxSonar:id", {"L2 MaxSonar PNX connecting..."}}),
                         CaseName());
// Both commands end the driver, and their lines differ only in the last word, so each is given in
// full.
INSTANTIATE_TEST_SUITE_P(RangeFinder, QuitCheck,
                         Values(QuitCase{"", rangefinder::HostRow(),
                                         "L2 The MaxSonar pnx has been asked to quit. (command quit)",
                                         "L2 The MaxSonar pnx has been asked to quit. (command ping)"}),
                         CaseName());
// These texts have no colon after "MaxSonar", unlike the malformed-packet line.
INSTANTIATE_TEST_SUITE_P(
    RangeFinder, DebugToggleCheck,
    Values(DebugToggleCase{
        "", rangefinder::HostRow(), {"L4 MaxSonar debug mode now ON"}, {"L4 MaxSonar debug mode now OFF"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(RangeFinder, RawDataCheck, Values(RawDataCase{"", rangefinder::HostRow(), {}, {}}),
                         CaseName());
// Only the row is handed over, so whatever this check expects comes from the check itself or from
// the row.
INSTANTIATE_TEST_SUITE_P(RangeFinder, DriverCommandCheck, Values(RowCase{"", rangefinder::HostRow()}), CaseName());
// The driver reads no key/value packets: every packet is a common one.
INSTANTIATE_TEST_SUITE_P(RangeFinder, TwoPacketsCheck,
                         Values(TwoPacketsCase{"", rangefinder::HostRow(), UnitPacket('2'), UnitPacket('3'), {}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(RangeFinder, SplitCheck,
                         Values(SplitCase{"CommonAfterTheHeader", rangefinder::HostRow(), UnitPacket('2'), 1}),
                         CaseName());
// The list holds a single line: one bad length is reported once.
INSTANTIATE_TEST_SUITE_P(RangeFinder, BadLengthCheck,
                         Values(BadLengthCase{"CommonLength0", rangefinder::HostRow(), kCommonLength0, {kMalformed}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(RangeFinder, UnreadableCheck,
                         Values(UnreadableCase{"", rangefinder::HostRow(), kMalformed, true}), CaseName());
// 241 is the shortest text that no longer fits in one piece of 240, so it arrives as 240 and then
// 1.
INSTANTIATE_TEST_SUITE_P(RangeFinder, LogCutCheck, Values(LogCutCase{"", rangefinder::HostRow(), 241, {240, 1}}),
                         CaseName());
// A lost host link ends the driver without the pipe error line.
INSTANTIATE_TEST_SUITE_P(RangeFinder, HostGoneCheck, Values(PipeErrorCase{"", rangefinder::HostRow(), ""}), CaseName());
// The last value is 128 * 1024 = 131072; the braces make the shift happen in size_t.
INSTANTIATE_TEST_SUITE_P(RangeFinder, BacklogCheck,
                         Values(BacklogCase{"", rangefinder::HostRow(),
                                            "L4 MaxSonar: too many commands wait; this one is not carried out",
                                            512, size_t{128} << 10}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// B9600 is the termios constant for 9600 baud, not the number 9600, so it can be compared only
// with other termios speed values.
INSTANTIATE_TEST_SUITE_P(RangeFinder, SerialLineSettingsCheck,
                         Values(LineSettingsCase{"", rangefinder::PortRow(), B9600}), CaseName());
// The expected prefix includes the space after the colon.
INSTANTIATE_TEST_SUITE_P(RangeFinder, SerialFailureCheck,
                         Values(SerialFailureCase{"", rangefinder::PortRow(), "MaxSonar: "}), CaseName());
// The count in the expected line follows from the sample: "R", three digits and the carriage
// return make 5 bytes. Change one and the other must change too. The flag is passed by address, so
// the check can reach the driver's debug switch itself and not just its value at this point.
INSTANTIATE_TEST_SUITE_P(RangeFinder, SerialFlushCheck,
                         Values(SerialFlushCase{"InDebugMode", rangefinder::PortRow(), rangefinder::HostRow(),
                                                &Globals::DebugMode, "R123\r", "port flush reads 5 bytes."}),
                         CaseName());
// The address and port lines are expected with or without debug mode; the three after them only
// with it. PORT and N stand where the real line has a number that differs from run to run. The
// space that ends the "connection event. " line is part of the expected text.
INSTANTIATE_TEST_SUITE_P(RangeFinder, NetworkOpenCheck,
                         Values(NetworkOpenCase{"",
                                                rangefinder::PortRow(),
                                                rangefinder::HostRow(),
                                                nullptr,
                                                {{4, "theAddress=(127.0.0.1)"}, {4, "theport = (PORT)"}}},
                                NetworkOpenCase{"Debug",
                                                rangefinder::PortRow(),
                                                rangefinder::HostRow(),
                                                &Globals::DebugMode,
                                                {{4, "theAddress=(127.0.0.1)"},
                                                 {4, "theport = (PORT)"},
                                                 {4, "MaxSonar opening IP connection, polling and waiting..."},
                                                 {4, "MaxSonar IP Device connection event. "},
                                                 {4, "MaxSonar Connection is open after N ticks."}}}),
                         CaseName());
// The first three lines match the debug case of a successful open; the outcome shows only from the
// fourth on, where "failed to open" takes the place of "is open" and one more line, built by
// OpenFailure, follows.
INSTANTIATE_TEST_SUITE_P(RangeFinder, NetworkRefusedCheck,
                         Values(NetworkRefusedCase{"Debug",
                                                   rangefinder::PortRow(),
                                                   rangefinder::HostRow(),
                                                   &Globals::DebugMode,
                                                   5400,
                                                   {{4, "theAddress=(127.0.0.1)"},
                                                    {4, "theport = (PORT)"},
                                                    {4, "MaxSonar opening IP connection, polling and waiting..."},
                                                    {4, "MaxSonar Connection failed to open after N ticks."},
                                                    OpenFailure(2)}}),
                         CaseName());
// What the sensor sends first is left over from before and goes.
INSTANTIATE_TEST_SUITE_P(RangeFinder, FirstChunkCheck,
                         Values(FirstChunkCase{"DropsSix", rangefinder::PortRow(), "R0123\r", false},
                                FirstChunkCase{"KeepsOne", rangefinder::PortRow(), "R", true}),
                         CaseName());

}  // namespace
}  // namespace portstest
