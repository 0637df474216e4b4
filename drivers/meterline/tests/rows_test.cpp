// What the host and the meter's line see of the multimeter driver's rows,
// through the shared host link's and device port's checks.
#include "drivers/meterline/rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostlink/globals.h"
#include "hostlink/tests/host_row_checks.h"
#include "ports/tests/port_row_checks.h"
#include "ports/tests/tick_lines.h"

namespace hostlink_test {
namespace {

using testing::Values;

using MeterLineHostRow = HostLinkTest;

// The meter's key/value length byte order follows bit 7 of the flags byte.
TEST_F(MeterLineHostRow, TheLengthByteOrderFollowsTheFlags) {
  struct Case {
    const char* name;
    std::string packet;
  };
  // Flags of 0 leave bit 7 clear, so the length has to be rewritten big-endian to agree with them.
  const std::string bigEndian = WithBigEndianLength(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}}, 0));
  std::string lowerCaseHeader = bigEndian;
  lowerCaseHeader[0] = 'j';
  // The last case passes no flags and so gets the encoder's default, which has bit 7 set.
  const Case cases[] = {
      {"bit 7 clear, big-endian length", bigEndian},
      {"bit 7 clear, header j", lowerCaseHeader},
      {"bit 7 set, little-endian length", testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Connect(meterline::HostRow()));
    TakeOutput();
    // The unit packet directly behind shows whether the length was read right. A length of 20 is
    // 00 14 big-endian; read the other way round it would be 5120, and the reader would wait for
    // bytes that never come.
    ASSERT_TRUE(Send(c.packet + UnitPacket('2')));
    ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
    // Both packets must come out byte for byte, with nothing of the second drawn into the first.
    EXPECT_THAT(RawOf(handed_), testing::ElementsAre(c.packet, UnitPacket('2')));
    // The value lengths follow the flags too, so every form reads back.
    EXPECT_EQ(handed_[0].GetMulti("mcmd"), "ON");
    EXPECT_EQ(handed_[0].GetMulti("addr"), "A1");
  }
}

// The L and digit in front of an expected line give its log level, here 4.
const std::string kMalformed = "L4 Received malformed packet from host";
// The meter only talks: raw data for it is refused with three lines.
const std::vector<std::string> kOneWay = {"L2 raw data is (A1)", "L2 len raw data: 4",
                                          "L2 the meter is one way, no data can be sent to it"};

// The checks are shared between drivers; this file supplies the meter's row and the lines expected
// of it. GoogleTest puts the MeterLine prefix in front of each suite name, which keeps these runs
// apart from other instantiations of the same suite.
INSTANTIATE_TEST_SUITE_P(MeterLine, GreetingCheck,
                         Values(GreetingCase{
                             "", meterline::HostRow(), "multimeter 0.0:id", {"L2 Multimeter PNX connecting..."}}),
                         CaseName());
// Both expected lines are the same because the meter words its answer alike for quit and ping.
INSTANTIATE_TEST_SUITE_P(MeterLine, QuitCheck,
                         Values(QuitCase{"", meterline::HostRow(), "L2 The Multimeter pnx has been asked to quit.",
                                         "L2 The Multimeter pnx has been asked to quit."}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, DebugToggleCheck,
                         Values(DebugToggleCase{"", meterline::HostRow(), {"L3 DEBUG MODE ON"}, {"L3 DEBUG MODE OFF"}}),
                         CaseName());
// The length counts the data before trimming, which is why two visible characters go with a length
// of 4.
INSTANTIATE_TEST_SUITE_P(MeterLine, RawDataCheck, Values(RawDataCase{"", meterline::HostRow(), kOneWay, kOneWay}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, DriverCommandCheck, Values(RowCase{"", meterline::HostRow()}), CaseName());
// The first packet has flags of 0 and therefore a big-endian length. Reading it in the wrong order
// would hide the unit packet that follows.
INSTANTIATE_TEST_SUITE_P(
    MeterLine, TwoPacketsCheck,
    Values(TwoPacketsCase{"", meterline::HostRow(), WithBigEndianLength(KeyValueOfLength(20, 0)), UnitPacket('2'), {}}),
    CaseName());
// 260 is 0x0104, so both length bytes matter: 01 04 read little-endian would be 1025. The first
// read ends after four bytes, and the packet must still be put together from the rest.
INSTANTIATE_TEST_SUITE_P(MeterLine, SplitCheck,
                         Values(SplitCase{"BigEndianKeyValueOf260BytesAfterFour", meterline::HostRow(),
                                          WithBigEndianLength(KeyValueOfLength(260, 0)), 4}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, IncompleteCheck, Values(IncompleteCase{"", meterline::HostRow(), {}, {}, {}}),
                         CaseName());
// Two lengths that are too short end in different lines: the common packet is called malformed at
// level 4, the key/value packet cannot be parsed and is logged at level 1.
INSTANTIATE_TEST_SUITE_P(
    MeterLine, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", meterline::HostRow(), kCommonLength0, {kMalformed}},
           // The packet behind stands where the flags byte would: its header
           // has bit 7 clear, so the meter reads the length big-endian.
           BadLengthCase{
               "KeyValueLength2", meterline::HostRow(), kKeyValueLength2BigEndian, {"L1 unable to parse multipacket"}}),
    CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, UnreadableCheck, Values(UnreadableCase{"", meterline::HostRow(), kMalformed, true}),
                         CaseName());
// One character more than fits is the smallest text that has to be divided: 240 characters go in
// the first line and the remaining 1 in the second, so nothing is lost.
INSTANTIATE_TEST_SUITE_P(MeterLine, LogCutCheck, Values(LogCutCase{"", meterline::HostRow(), 241, {240, 1}}),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, HostGoneCheck,
                         Values(PipeErrorCase{"", meterline::HostRow(), "\rQuillard Pipe Error\r\n"}), CaseName());
// The queue of waiting commands is bounded. A command beyond the bound is dropped with this line
// and not carried out later.
INSTANTIATE_TEST_SUITE_P(MeterLine, BacklogCheck,
                         Values(BacklogCase{"", meterline::HostRow(),
                                            "L4 Multimeter: too many commands wait; this one is not carried out",
                                            1024, size_t{1} << 20}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test

namespace portstest {
namespace {

using testing::Values;

// B4800 is the termios constant for 4800 baud.
INSTANTIATE_TEST_SUITE_P(MeterLine, SerialLineSettingsCheck, Values(LineSettingsCase{"", meterline::PortRow(), B4800}),
                         CaseName());
// Serial failure lines open with the same prefix as the driver's other messages, so the host's log
// shows which driver they come from.
INSTANTIATE_TEST_SUITE_P(MeterLine, SerialFailureCheck,
                         Values(SerialFailureCase{"", meterline::PortRow(), "Multimeter: "}), CaseName());
// The serial flush shows the bytes it discards, on the driver's own debug flag.
INSTANTIATE_TEST_SUITE_P(MeterLine, SerialFlushCheck,
                         Values(SerialFlushCase{"ShowsTheBytes", meterline::PortRow(), meterline::HostRow(),
                                                &Globals::DebugMode, "AB\rCD", "port flush reads (AB/13CD)"},
                                SerialFlushCase{"Empty", meterline::PortRow(), meterline::HostRow(),
                                                &Globals::DebugMode, "", "port flush empty"}),
                         CaseName());
// The debug flag is passed by address, so the check works on the variable the driver itself reads,
// not on a copy.
INSTANTIATE_TEST_SUITE_P(MeterLine, NetworkOpenCheck,
                         Values(NetworkOpenCase{
                             "Debug", meterline::PortRow(), meterline::HostRow(), &Globals::DebugMode, {}}),
                         CaseName());
// Unlike the plain open above, a refused connection has a failure line to expect.
INSTANTIATE_TEST_SUITE_P(
    MeterLine, NetworkRefusedCheck,
    Values(NetworkRefusedCase{
        "Debug", meterline::PortRow(), meterline::HostRow(), &Globals::DebugMode, 5400, {OpenFailure(2)}}),
    CaseName());
// Nine characters are as many as one display packet holds. If the first chunk lost any of them,
// the cutter would start inside a packet and have to drop the rest of it.
INSTANTIATE_TEST_SUITE_P(MeterLine, FirstChunkCheck,
                         Values(FirstChunkCase{"KeepsAll", meterline::PortRow(), "123456789", true}), CaseName());
INSTANTIATE_TEST_SUITE_P(MeterLine, SilentNetworkFlushCheck,
                         Values(PortRowCase{"", meterline::PortRow(), meterline::HostRow()}), CaseName());

}  // namespace
}  // namespace portstest
