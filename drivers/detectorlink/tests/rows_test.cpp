// What the host and the device see of the vehicle-detector driver's rows,
// through the shared host link's and device port's checks.
#include "drivers/detectorlink/rows.h"

#include <gtest/gtest.h>

#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"

namespace hostlink_test {
namespace {

using testing::Values;

// Expected both for a common length of 0 and for an unreadable packet, so a change to the driver's
// wording has to be made only here for the two checks.
const std::string kMalformed = "L4 rosim: Received malformed packet from host";

INSTANTIATE_TEST_SUITE_P(Detectorlink, GreetingCheck,
                         Values(GreetingCase{
                             "", detectorlink::HostRow(), "arduino:id", {"L2 rosim PNX connecting..."}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, QuitCheck,
                         Values(QuitCase{"", detectorlink::HostRow(), "L2 The rosim pnx has been asked to quit. (1)",
                                         "L2 The rosim pnx has been asked to quit. (2)"}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, DebugToggleCheck,
                         Values(DebugToggleCase{"",
                                                detectorlink::HostRow(),
                                                {"L4 DEBUG MODE ON", "device debug=on\r"},
                                                {"L4 DEBUG MODE OFF", "device debug=off\r"}}),
                         CaseName());
// The two lists differ by the debug line, which is expected ahead of the same device data.
INSTANTIATE_TEST_SUITE_P(
    Detectorlink, RawDataCheck,
    Values(RawDataCase{"", detectorlink::HostRow(), {kRawDataOnDevice}, {"L2 " + kRawDataDebugLine, kRawDataOnDevice}}),
    CaseName());
// The driver's writelog cuts the long debug line into pieces of 200 characters.
INSTANTIATE_TEST_SUITE_P(Detectorlink, LongRawDataCheck,
                         Values(LongRawDataCase{"", detectorlink::HostRow(), {200, 56}, false}), CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, RefusalCheck,
                         Values(RefusalCase{"", detectorlink::HostRow(), "L4 error handling command"}), CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, DriverCommandCheck, Values(RowCase{"", detectorlink::HostRow()}), CaseName());
INSTANTIATE_TEST_SUITE_P(
    Detectorlink, IncompleteCheck,
    Values(IncompleteCase{"", detectorlink::HostRow(), {"L2 " + kIncompleteAfter10}, {"L2 " + kIncompleteAfter20}, {}}),
    CaseName());
// The two kinds of bad length are told apart in the log: length 0 gives the general malformed
// line, length 2 of a key/value gives the multipacket line.
INSTANTIATE_TEST_SUITE_P(
    Detectorlink, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", detectorlink::HostRow(), kCommonLength0, {kMalformed}},
           BadLengthCase{
               "KeyValueLength2", detectorlink::HostRow(), kKeyValueLength2, {"L1 unable to parse multipacket"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, UnreadableCheck,
                         Values(UnreadableCase{"", detectorlink::HostRow(), kMalformed, true}), CaseName());
// The control characters are part of the expected text, and it has no L mark in front as the log
// lines do.
INSTANTIATE_TEST_SUITE_P(Detectorlink, HostGoneCheck,
                         Values(PipeErrorCase{"", detectorlink::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The line differs from the one in RefusalCheck, so a command turned away because too many wait
// can be told from one that failed in handling.
INSTANTIATE_TEST_SUITE_P(Detectorlink, BacklogCheck,
                         Values(BacklogCase{"", detectorlink::HostRow(),
                                            "L4 rosim: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// B38400 is the termios constant for 38400 baud and need not equal the number 38400.
INSTANTIATE_TEST_SUITE_P(Detectorlink, SerialLineSettingsCheck,
                         Values(LineSettingsCase{"", detectorlink::PortRow(), B38400}), CaseName());
INSTANTIATE_TEST_SUITE_P(Detectorlink, SerialFailureCheck,
                         Values(SerialFailureCase{"", detectorlink::PortRow(), "Rosim: "}), CaseName());

}  // namespace
}  // namespace portstest
