// What the host sees of the lighting-bridge driver's host-link row, through
// the shared host link's checks.
#include <gtest/gtest.h>

#include "drivers/lampbridge/host_row.h"
#include "hostlink/tests/host_row_checks.h"

namespace hostlink_test {
namespace {

using testing::Values;

// Expected for both common packets of a bad length and for the unreadable packet; a key and value
// packet of a bad length has a line of its own.
const std::string kMalformed = "L4 Phillips Hue Bridge: Received malformed packet from host";

// The driver logs its own connecting line once the link is up.
INSTANTIATE_TEST_SUITE_P(LampBridge, GreetingCheck,
                         Values(GreetingCase{"", lampbridge::HostRow(), "PhillipsHue:id", {}}), CaseName());
// The request to quit is logged twice, and the two lines differ only in the number at the end.
INSTANTIATE_TEST_SUITE_P(LampBridge, QuitCheck,
                         Values(QuitCase{"", lampbridge::HostRow(),
                                         "L2 The Phillips Hue Bridge pnx has been asked to quit. (1)",
                                         "L2 The Phillips Hue Bridge pnx has been asked to quit. (2)"}),
                         CaseName());
// The first list belongs to switching debug mode on, the second to switching it off again.
INSTANTIATE_TEST_SUITE_P(LampBridge, DebugToggleCheck,
                         Values(DebugToggleCase{
                             "", lampbridge::HostRow(), {"L4 DEBUG MODE ON"}, {"L4 DEBUG MODE OFF"}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(LampBridge, RawDataCheck, Values(RawDataCase{"", lampbridge::HostRow(), {}, {}}), CaseName());
INSTANTIATE_TEST_SUITE_P(LampBridge, DriverCommandCheck, Values(RowCase{"", lampbridge::HostRow()}), CaseName());
INSTANTIATE_TEST_SUITE_P(LampBridge, TwoPacketsCheck,
                         Values(TwoPacketsCase{"", lampbridge::HostRow(), UnitPacket('2'), KeyValueOfLength(20), {}}),
                         CaseName());
// The last number is the place where the packet is cut in two. The second case uses 258 bytes,
// more than a single byte can count, so a length that needs two bytes is covered as well.
INSTANTIATE_TEST_SUITE_P(LampBridge, SplitCheck,
                         Values(SplitCase{"CommonInTheMiddle", lampbridge::HostRow(), UnitPacket('2'), 9},
                                SplitCase{"KeyValueOf258BytesAfterFour", lampbridge::HostRow(), KeyValueOfLength(258),
                                          4}),
                         CaseName());
// An unfinished packet gives one line after the first wait and a different one after the second,
// both at level 2.
INSTANTIATE_TEST_SUITE_P(
    LampBridge, IncompleteCheck,
    Values(IncompleteCase{"", lampbridge::HostRow(), {"L2 " + kIncompleteAfter10}, {"L2 " + kIncompleteAfter20}, {}}),
    CaseName());
// GoogleTest wants distinct names within one instantiation, so each case here carries its own. The
// key and value packet ends in a level 1 line, the two common ones in level 4.
INSTANTIATE_TEST_SUITE_P(
    LampBridge, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", lampbridge::HostRow(), kCommonLength0, {kMalformed}},
           BadLengthCase{"CommonLength1", lampbridge::HostRow(), kCommonLength1, {kMalformed}},
           BadLengthCase{
               "KeyValueLength2", lampbridge::HostRow(), kKeyValueLength2, {"L1 unable to parse multipacket"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(LampBridge, UnreadableCheck,
                         Values(UnreadableCase{"", lampbridge::HostRow(), kMalformed, true}), CaseName());
// A text of 241 characters is one longer than a piece may be, so it arrives as 240 and 1; this is
// the shortest text that shows the cut.
INSTANTIATE_TEST_SUITE_P(LampBridge, LogCutCheck, Values(LogCutCase{"", lampbridge::HostRow(), 241, {240, 1}}),
                         CaseName());
// This text has no level in front, unlike the log lines above, and it brings its own line ends.
INSTANTIATE_TEST_SUITE_P(LampBridge, HostGoneCheck,
                         Values(PipeErrorCase{"", lampbridge::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The two limits are 4096 and 4 times 1048576, which is 4194304. A command beyond them is dropped
// with this line instead of being queued, so a change to the driver's limits has to be made here
// too.
INSTANTIATE_TEST_SUITE_P(LampBridge, BacklogCheck,
                         Values(BacklogCase{"", lampbridge::HostRow(),
                                            "L4 too many commands wait for the Hue Bridge; this one is not carried out",
                                            4096, size_t{4} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test
