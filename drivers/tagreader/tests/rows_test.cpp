// What the host and the reader's line see of the tag-reader driver's rows,
// through the shared host link's and device port's checks.
#include "drivers/tagreader/rows.h"

#include <gtest/gtest.h>

#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

// Expected lines are written as "L", the level, a blank and the text. This one appears in several
// cases below because the framing announces a key/value packet before it is known whether the
// packet can be parsed.
const std::string kMultipacketAnnounced = "L1 we think we're in a multipacket";

const std::string kMalformed = "L4 RFID: Received malformed packet from host";

// The check's body lives in the shared header and is run with this driver's row; only the expected
// texts belong here. A changed wording in HostRow() has to be changed here as well.
INSTANTIATE_TEST_SUITE_P(TagReader, GreetingCheck,
                         Values(GreetingCase{"", tagreader::HostRow(), "RFID:id", {"L2 RFID PNX connecting..."}}),
                         CaseName());
// The number in brackets tells the two ways of ending apart: (1) answers the quit command 'q' and
// (2) the ping 'P', which ends this driver too.
INSTANTIATE_TEST_SUITE_P(TagReader, QuitCheck,
                         Values(QuitCase{"", tagreader::HostRow(), "L2 The RFID pnx has been asked to quit. (1)",
                                         "L2 The RFID pnx has been asked to quit. (2)"}),
                         CaseName());
// One command, 'D', switches both ways, so the ON line must come first and the OFF line second,
// each at level 4.
INSTANTIATE_TEST_SUITE_P(TagReader, DebugToggleCheck,
                         Values(DebugToggleCase{"", tagreader::HostRow(), {"L4 DEBUG MODE ON"}, {"L4 DEBUG MODE OFF"}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(TagReader, RawDataCheck, Values(RawDataCase{"", tagreader::HostRow(), {}, {}}), CaseName());
INSTANTIATE_TEST_SUITE_P(TagReader, DriverCommandCheck, Values(RowCase{"", tagreader::HostRow()}), CaseName());
// Every key/value packet the framing meets is announced.
INSTANTIATE_TEST_SUITE_P(TagReader, TwoPacketsCheck,
                         Values(TwoPacketsCase{
                             "", tagreader::HostRow(), KeyValueOfLength(20), UnitPacket('2'), {kMultipacketAnnounced}}),
                         CaseName());
// All three lists hold the announcement alone: a key/value packet that is not yet complete is
// announced but brings no malformed-packet line.
INSTANTIATE_TEST_SUITE_P(
    TagReader, IncompleteCheck,
    Values(IncompleteCase{
        "", tagreader::HostRow(), {kMultipacketAnnounced}, {kMultipacketAnnounced}, {kMultipacketAnnounced}}),
    CaseName());
// The two kinds fail differently. A common packet of length 0 gives the level 4 malformed line,
// while a key/value packet of length 2 is announced first and then gets its own level 1 line,
// without the malformed one.
INSTANTIATE_TEST_SUITE_P(TagReader, BadLengthCheck,
                         Values(BadLengthCase{"CommonLength0", tagreader::HostRow(), kCommonLength0, {kMalformed}},
                                BadLengthCase{"KeyValueLength2",
                                              tagreader::HostRow(),
                                              kKeyValueLength2,
                                              {kMultipacketAnnounced, "L1 unable to parse multipacket"}}),
                         CaseName());
// Unreadable input gets the same line as a common packet with a bad length, so the host cannot
// tell the two apart by the text.
INSTANTIATE_TEST_SUITE_P(TagReader, UnreadableCheck, Values(UnreadableCase{"", tagreader::HostRow(), kMalformed, true}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(TagReader, LogCutCheck, Values(LogCutCase{"Empty", tagreader::HostRow(), 0, {0}}), CaseName());
// The text is compared with its leading carriage return and its closing \r\n, so both are part of
// what the row must supply.
INSTANTIATE_TEST_SUITE_P(TagReader, HostGoneCheck,
                         Values(PipeErrorCase{"", tagreader::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// A command that finds the backlog full is dropped with a line to the host, not silently.
INSTANTIATE_TEST_SUITE_P(TagReader, BacklogCheck,
                         Values(BacklogCase{"", tagreader::HostRow(),
                                            "L4 RFID: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// 9600 is the port row's own rate. It is what an unrecognised reader type runs at, because such a
// type supplies no rate of its own; TypeParallax replaces it with 2400. Changing the row therefore
// changes the speed for unknown types.
INSTANTIATE_TEST_SUITE_P(TagReader, SerialLineSettingsCheck, Values(LineSettingsCase{"", tagreader::PortRow(), B9600}),
                         CaseName());
// The prefix includes the colon and the blank, since the failure text is joined straight onto it,
// as in "RFID: unable to find a serial port named: ...".
INSTANTIATE_TEST_SUITE_P(TagReader, SerialFailureCheck, Values(SerialFailureCase{"", tagreader::PortRow(), "RFID: "}),
                         CaseName());
// No debug flag is named and no log lines are listed here, unlike the refused case below.
INSTANTIATE_TEST_SUITE_P(TagReader, NetworkOpenCheck,
                         Values(NetworkOpenCase{"", tagreader::PortRow(), tagreader::HostRow(), nullptr, {}}),
                         CaseName());
// The flag is given by address, so the check can work on the live Globals::DebugMode. The opening
// and failure lines are both level 4 and are listed in the order they are sent, with the shared
// OpenFailure line last.
INSTANTIATE_TEST_SUITE_P(TagReader, NetworkRefusedCheck,
                         Values(NetworkRefusedCase{"Debug",
                                                   tagreader::PortRow(),
                                                   tagreader::HostRow(),
                                                   &Globals::DebugMode,
                                                   5400,
                                                   {{4, "RFID opening IP connection, polling and waiting..."},
                                                    {4, "RFID Connection failed to open after N ticks."},
                                                    OpenFailure(2)}}),
                         CaseName());
// What the reader sends first is left over from before and goes.
INSTANTIATE_TEST_SUITE_P(TagReader, FirstChunkCheck,
                         Values(FirstChunkCase{"DropsTwelve", tagreader::PortRow(), "0415ABCDEF\r\n", false},
                                FirstChunkCase{"DropsSix", tagreader::PortRow(), "123456", false},
                                FirstChunkCase{"KeepsFive", tagreader::PortRow(), "12345", true}),
                         CaseName());

}  // namespace
}  // namespace portstest
