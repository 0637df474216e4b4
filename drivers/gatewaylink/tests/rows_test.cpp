// What the host sees of the controller driver's host-link row, through the
// shared host link's checks: its own lines go out as key/value log lines.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/host_row.h"
#include "hostlink/tests/host_row_checks.h"

namespace hostlink_test {
namespace {

using testing::Values;

// Three rows below expect this same line: the common packets of length 0 and 1, and the unreadable
// packet. The key/value packet of length 2 gets a line of its own, at level 1.
const std::string kMalformed = "L4 vera: Received malformed packet from host";

// The checks come from host_row_checks.h; this file only supplies their rows, each built on
// gatewaylink::HostRow(). "GatewayLink" becomes the prefix of the test names and must stay unique
// within a check. This line is expected with a plain "L2", as kMalformed has "L4", while the quit,
// debug and refusal rows expect "WrtL" prefixes.
INSTANTIATE_TEST_SUITE_P(GatewayLink, GreetingCheck,
                         Values(GreetingCase{"", gatewaylink::HostRow(), "Vera:id", {"L2 Vera PNX connecting..."}}),
                         CaseName());
// The two texts differ only in the number at the end, so both are spelled out in full.
INSTANTIATE_TEST_SUITE_P(GatewayLink, QuitCheck,
                         Values(QuitCase{"", gatewaylink::HostRow(), "WrtL2 The Vera pnx has been asked to quit. (1)",
                                         "WrtL2 The Vera pnx has been asked to quit. (2)"}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(GatewayLink, DebugToggleCheck,
                         Values(DebugToggleCase{
                             "", gatewaylink::HostRow(), {"WrtL4 DEBUG MODE ON"}, {"WrtL4 DEBUG MODE OFF"}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(GatewayLink, RawDataCheck,
                         Values(RawDataCase{"", gatewaylink::HostRow(), {}, {"WrtL2 " + kRawDataDebugLine}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(GatewayLink, RefusalCheck,
                         Values(RefusalCase{"", gatewaylink::HostRow(), "WrtL4 error handling command (ON)"}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(GatewayLink, DriverCommandCheck, Values(RowCase{"", gatewaylink::HostRow()}), CaseName());
INSTANTIATE_TEST_SUITE_P(GatewayLink, TwoPacketsCheck,
                         Values(TwoPacketsCase{"", gatewaylink::HostRow(), KeyValueOfLength(20), UnitPacket('2'), {}}),
                         CaseName());
// The last number of a row is where the packet is split: 1 in the rows named after the header, 4
// in the row named after four bytes. A length of 256 is the first that a single byte cannot hold.
INSTANTIATE_TEST_SUITE_P(GatewayLink, SplitCheck,
                         Values(SplitCase{"CommonAfterTheHeader", gatewaylink::HostRow(), UnitPacket('2'), 1},
                                SplitCase{"KeyValueAfterTheHeader", gatewaylink::HostRow(), KeyValueOfLength(20), 1},
                                SplitCase{"KeyValueOf256BytesAfterFour", gatewaylink::HostRow(), KeyValueOfLength(256),
                                          4}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(
    GatewayLink, IncompleteCheck,
    Values(IncompleteCase{
        "", gatewaylink::HostRow(), {"WrtL2 " + kIncompleteAfter10}, {"WrtL2 " + kIncompleteAfter20}, {}}),
    CaseName());
// What is logged depends on the kind of packet as well as on its length: a common packet with a
// bad length gives the level-4 line, a key/value packet the level-1 line.
INSTANTIATE_TEST_SUITE_P(GatewayLink, BadLengthCheck,
                         Values(BadLengthCase{"CommonLength0", gatewaylink::HostRow(), kCommonLength0, {kMalformed}},
                                BadLengthCase{"CommonLength1", gatewaylink::HostRow(), kCommonLength1, {kMalformed}},
                                BadLengthCase{"KeyValueLength2",
                                              gatewaylink::HostRow(),
                                              kKeyValueLength2,
                                              {"WrtL1 vera: unable to parse multipacket"}}),
                         CaseName());
// The only driver that empties the whole buffer after an unreadable packet.
INSTANTIATE_TEST_SUITE_P(GatewayLink, UnreadableCheck,
                         Values(UnreadableCase{"", gatewaylink::HostRow(), kMalformed, false}), CaseName());
// The rows sit on both sides of the limit of 240: a text of 240 stays in one piece, and one of 241
// goes out as pieces of 240 and 1. A change of the limit has to move both rows.
INSTANTIATE_TEST_SUITE_P(GatewayLink, LogCutCheck,
                         Values(LogCutCase{"Short", gatewaylink::HostRow(), 3, {3}},
                                LogCutCase{"OnePacketFull", gatewaylink::HostRow(), 240, {240}},
                                LogCutCase{"OneByteOver", gatewaylink::HostRow(), 241, {240, 1}}),
                         CaseName());
// The carriage return in front and the line end behind belong to the expected text.
INSTANTIATE_TEST_SUITE_P(GatewayLink, HostGoneCheck,
                         Values(PipeErrorCase{"", gatewaylink::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The last value is 4 * 1048576 = 4194304; the braces make it a size_t before the shift.
INSTANTIATE_TEST_SUITE_P(GatewayLink, BacklogCheck,
                         Values(BacklogCase{"", gatewaylink::HostRow(),
                                            "WrtL4 vera: too many commands wait; this one is not carried out",
                                            4096, size_t{4} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test
