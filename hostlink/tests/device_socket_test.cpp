// The host socket on a real loopback connection, setting by setting of the
// row: greeting, cutting the host's byte stream into packets, log packets,
// and the end of the link. The tables run the host-row checks over rows of
// the tests' own.
#include "hostlink/device_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/tests/host_row_checks.h"

namespace hostlink_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Values;

using DeviceSocketTest = HostLinkTest;

// ---------------------------------------------------------------------------
// Connection

INSTANTIATE_TEST_SUITE_P(Rows, GreetingCheck,
                         Values(GreetingCase{"WithAConnectingLine",
                                             TestRow({.connectingLine = "test link connecting"}),
                                             "test:id",
                                             {"L2 test link connecting"}},
                                GreetingCase{"WithoutOne", TestRow(), "test:id", {}},
                                // The connecting line is a log packet whatever route the row's
                                // other lines take.
                                GreetingCase{
                                    "ConnectingLineNeverAsKeyValueLine",
                                    TestRow({.connectingLine = "test link connecting", .logLine = KeyValueLogLine}),
                                    "test:id",
                                    {"L2 test link connecting"}}),
                         CaseName());

// The empty string reaches the socket as its address, and the greeting arriving at the fixture's
// host proves that the loopback default was used.
TEST_F(DeviceSocketTest, EmptyAddressMeansTheLocalHost) {
  ASSERT_TRUE(Connect(TestRow(), ""));
  EXPECT_EQ(greeting_, "test:id");
}

// ---------------------------------------------------------------------------
// Framing

TEST(KeyValueOfLength, MakesPacketsOfExactlyTheLengthAsked) {
  // Checks the helper itself, because the split cases depend on exact sizes: 256, 258 and 260 are
  // chosen for their low length bytes 0, 2 and 4, and a packet one byte off would test something
  // else.
  for (const size_t total : {18u, 20u, 256u, 258u, 260u}) EXPECT_EQ(KeyValueOfLength(total).size(), total);
}

// The rows shared by the tables below. They live at namespace scope, so the tests that keep
// references to them in their own tables can do so without copying.
const hostlink::HostLinkProfile kStandard = TestRow();
const hostlink::HostLinkProfile kAnnouncedFraming = TestRow({.onKeyValueHead = AnnounceKeyValueHead});
// With no length reader the row has no key/value framing, so its cases use common packets only.
const hostlink::HostLinkProfile kNoKeyValue = TestRow({.keyValueLength = nullptr});
// Reads the two length bytes most significant first: 20 arrives as 00 14, where the standard row
// expects 14 00. Packets for this row have to be built to match.
const hostlink::HostLinkProfile kBigEndian = TestRow({.keyValueLength = BigEndianLength});
// Expected output is written as the kind and level, then the text: "L1 " is a log packet at level
// 1, and "WrtL1 " is the key/value log line at that level.
const std::string kHeadAnnounced = "L1 " + kTestKeyValueHead;

// Both packets must come out whole whichever kind stands first, so each framing has to stop
// exactly at its own last byte. The big-endian case passes 0 as the flags, leaving out the
// little-endian flag, and then has its length bytes put in the other order.
INSTANTIATE_TEST_SUITE_P(
    Rows, TwoPacketsCheck,
    Values(TwoPacketsCase{"KeyValueThenCommon", kStandard, KeyValueOfLength(20), UnitPacket('2'), {}},
           TwoPacketsCase{"CommonThenKeyValue", kStandard, UnitPacket('2'), KeyValueOfLength(20), {}},
           TwoPacketsCase{"Announced", kAnnouncedFraming, KeyValueOfLength(20), UnitPacket('2'), {kHeadAnnounced}},
           TwoPacketsCase{
               "BigEndianKeyValue", kBigEndian, WithBigEndianLength(KeyValueOfLength(20, 0)), UnitPacket('2'), {}},
           TwoPacketsCase{"WithoutKeyValuePackets", kNoKeyValue, UnitPacket('2'), UnitPacket('3'), {}}),
    CaseName());

// The last number is where the packet is cut in two. A cut at 1 leaves the header without any
// length; a cut at 4 leaves a key/value packet's whole head, with both length bytes in. For 260
// those are 04 01 in the standard row and 01 04 in the big-endian one, so a reader that used one
// byte alone would take the length for 4 or 1.
INSTANTIATE_TEST_SUITE_P(Rows, SplitCheck,
                         Values(SplitCase{"CommonAfterTheHeader", kStandard, UnitPacket('2'), 1},
                                SplitCase{"CommonInTheMiddle", kStandard, UnitPacket('2'), 9},
                                SplitCase{"CommonWithoutKeyValuePackets", kNoKeyValue, UnitPacket('2'), 1},
                                SplitCase{"KeyValueAfterTheHeader", kStandard, KeyValueOfLength(20), 1},
                                // "J" and three bytes: the low length byte alone (0, 2, 4) would not
                                // frame the packet, so the framing must wait for a fifth byte.
                                SplitCase{"KeyValueOf256BytesAfterFour", kStandard, KeyValueOfLength(256), 4},
                                SplitCase{"KeyValueOf258BytesAfterFour", kStandard, KeyValueOfLength(258), 4},
                                SplitCase{"KeyValueOf260BytesAfterFour", kStandard, KeyValueOfLength(260), 4},
                                SplitCase{"BigEndianKeyValueOf260BytesAfterFour", kBigEndian,
                                          WithBigEndianLength(KeyValueOfLength(260, 0)), 4}),
                         CaseName());

// The three lists are the output expected at successive stages of one packet's arrival. The
// logging rows name the incomplete packet in the first two and say nothing in the third, while the
// announcing row repeats its head line in all three.
INSTANTIATE_TEST_SUITE_P(
    Rows, IncompleteCheck,
    Values(IncompleteCase{"Logged",
                          TestRow({.logsIncompleteKeyValue = true}),
                          {"L2 " + kIncompleteAfter10},
                          {"L2 " + kIncompleteAfter20},
                          {}},
           IncompleteCase{"LoggedAsKeyValueLines",
                          TestRow({.logsIncompleteKeyValue = true, .logLine = KeyValueLogLine}),
                          {"WrtL2 " + kIncompleteAfter10},
                          {"WrtL2 " + kIncompleteAfter20},
                          {}},
           IncompleteCase{"Announced", kAnnouncedFraming, {kHeadAnnounced}, {kHeadAnnounced}, {kHeadAnnounced}},
           IncompleteCase{"Silent", kStandard, {}, {}, {}}),
    CaseName());

// Carries its level prefix already, because this line takes the same route in every row.
const std::string kMalformed = "L4 test: malformed packet";
// Has no prefix, because the route depends on the row: the cases put "L1 " or "WrtL1 " in front.
const std::string kUnreadable = "test: unreadable key/value packet";
const hostlink::HostLinkProfile kKeyValueLines = TestRow({.logLine = KeyValueLogLine});

// A common packet spends two bytes on header and length, so a length of 0 or 1 cannot even cover
// those; a key/value head takes four, so 2 is too short there. The first kind is reported at level
// 4, the second at level 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadLengthCheck,
    Values(BadLengthCase{"CommonLength0", kStandard, kCommonLength0, {kMalformed}},
           BadLengthCase{"CommonLength1", kStandard, kCommonLength1, {kMalformed}},
           // The malformed-packet line is a log packet whatever the route.
           BadLengthCase{"CommonLength0WithKeyValueLines", kKeyValueLines, kCommonLength0, {kMalformed}},
           BadLengthCase{"KeyValueLength2", kStandard, kKeyValueLength2, {"L1 " + kUnreadable}},
           BadLengthCase{"KeyValueLength2AsKeyValueLine", kKeyValueLines, kKeyValueLength2, {"WrtL1 " + kUnreadable}},
           BadLengthCase{
               "KeyValueLength2Announced", kAnnouncedFraming, kKeyValueLength2, {kHeadAnnounced, "L1 " + kUnreadable}},
           BadLengthCase{"KeyValueLength2BigEndian", kBigEndian, kKeyValueLength2BigEndian, {"L1 " + kUnreadable}},
           // A row that empties the buffer after a bad packet loses what came
           // with it, and only that.
           BadLengthCase{"KeyValueLength2EmptiesTheBuffer",
                         TestRow({.emptiesBufferAfterBadPacket = true}),
                         kKeyValueLength2,
                         {"L1 " + kUnreadable}},
           BadLengthCase{"CommonLength0EmptiesTheBuffer",
                         TestRow({.emptiesBufferAfterBadPacket = true}),
                         kCommonLength0,
                         {kMalformed}}),
    CaseName());

// A packet whose length field cannot frame it, sent on its own, and valid
// commands after it, each in a write of its own: the framing takes the bad
// packet's header and length field and no more, and does so as soon as
// they are in, so that every command behind it is dispatched and the bad
// packet is named once, also where the row empties the buffer after one.
TEST_F(DeviceSocketTest, AShortLengthFieldLosesOnlyItsOwnPacket) {
  // The table below refers to this row by reference, so it has to live as long as the loop that
  // uses it.
  const hostlink::HostLinkProfile emptying = TestRow({.emptiesBufferAfterBadPacket = true});
  struct Row {
    const char* name;
    const hostlink::HostLinkProfile& row;
    std::string packet;
    std::string line;
    bool bigEndian = false;  // the row reads lengths most significant byte first
  };
  // Lengths of 0 to 3 are all below the four-byte key/value head; 3 is the largest bad one. The
  // explicit sizes keep the zero bytes, at which a plain literal would end. One packet also brings
  // its flags byte 0x80, which lies behind the length field; in that row it goes when the buffer
  // is emptied.
  const Row rows[] = {
      {"key/value length 0", kStandard, std::string("J\x00\x00", 3), "L1 " + kUnreadable},
      {"key/value length 1", kStandard, std::string("J\x01\x00", 3), "L1 " + kUnreadable},
      {"key/value length 3", kStandard, std::string("J\x03\x00", 3), "L1 " + kUnreadable},
      {"key/value length 0, big-endian", kBigEndian, std::string("J\x00\x00", 3), "L1 " + kUnreadable, true},
      {"key/value length 3, big-endian", kBigEndian, std::string("J\x00\x03", 3), "L1 " + kUnreadable, true},
      {"common length 0", kStandard, kCommonLength0, kMalformed},
      {"common length 1", kStandard, kCommonLength1, kMalformed},
      {"key/value length 2, buffer emptied", emptying, std::string("J\x02\x00", 3), "L1 " + kUnreadable},
      {"key/value length 2 with its flags, buffer emptied", emptying, std::string("J\x02\x00\x80", 4),
       "L1 " + kUnreadable},
      {"common length 1, buffer emptied", emptying, kCommonLength1, kMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a connection of its own. The count of handed commands below starts at zero
    // again, so it relies on nothing being left in handed_ from the row before.
    ASSERT_TRUE(Connect(row.row));
    // Drops whatever connecting put out, so that the comparison below sees the bad packet's line
    // alone.
    TakeOutput();
    ASSERT_TRUE(Send(row.packet));
    // Named before anything follows it: its own bytes say it is bad.
    ASSERT_TRUE(AwaitPackets(1));
    // The whole output is compared, so a second report of the same packet would fail here.
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{row.line});
    std::vector<std::string> sent;
    // Each command is awaited before the next is sent. A framing that swallowed bytes after the
    // bad packet would therefore fail at the first command, 11, and not be hidden by later ones.
    for (const int id : {11, 12, 13}) {
      // The flags must agree with the byte order of the length: the little-endian flag for the
      // standard rows, 0 where the length bytes are swapped afterwards.
      const std::string command = testsupport::EncodeKeyValue(
          {{"mcmd", "ON"}, {"addr", "4"}, {"PkID", std::to_string(id)}},
          row.bigEndian ? 0 : testsupport::kKeyValueLittleEndian);
      ASSERT_TRUE(Send(row.bigEndian ? WithBigEndianLength(command) : command));
      sent.push_back(std::to_string(id));
      ASSERT_TRUE(PumpUntil([&] { return handed_.size() == sent.size(); })) << "command " << id << " was lost";
    }
    std::vector<std::string> handed;
    for (const auto& command : handed_) handed.push_back(command.GetMulti("PkID"));
    EXPECT_EQ(handed, sent);
    // No late report of the bad packet may follow once good commands have passed.
    EXPECT_THAT(TakeOutput(), IsEmpty());
    // Nothing may stay behind in the buffer, since a leftover byte would be taken for the header
    // of the next packet.
    EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
  }
}

// A key/value packet that is its four-byte head alone (no entries) is
// whole once the head is in, without a byte behind it; a longer packet's
// head alone waits for its body.
TEST_F(DeviceSocketTest, AKeyValuePacketIsHandledOnceItsLastByteIsIn) {
  struct Row {
    const char* name;
    const hostlink::HostLinkProfile& row;
    std::string head;
    bool whole;
  };
  // The head is the header, two length bytes and the flags, so length 4 means nothing follows.
  // Length 5 promises one more byte that is never sent, which makes it the counterpart that must
  // not be handed over.
  const Row rows[] = {
      {"length 4", kStandard, std::string("J\x04\x00\x80", 4), true},
      {"length 4, big-endian", kBigEndian, std::string("J\x00\x04\x00", 4), true},
      {"length 4, lower-case header", kStandard, std::string("j\x04\x00\x80", 4), true},
      {"length 5", kStandard, std::string("J\x05\x00\x80", 4), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(row.row));
    TakeOutput();
    ASSERT_TRUE(Send(row.head));
    // The wait ends as soon as a packet is handed over, so 5 s costs nothing when all goes well.
    // The incomplete packet has to sit out its whole time, which is why that is short.
    const bool handed = PumpUntil([&] { return !handed_.empty(); }, row.whole ? 5s : 200ms);
    EXPECT_EQ(handed, row.whole);
    if (handed) {
      EXPECT_EQ(handed_[0].RawCommonCommand, row.head);
      EXPECT_TRUE(handed_[0].isMultiPacket);
    }
    // A handled packet leaves the buffer entirely; the incomplete one keeps all four bytes there
    // for when its body comes.
    EXPECT_EQ(Socket().PendingBytes().size(), row.whole ? 0u : row.head.size());
  }
}

// The last value tells whether what came behind the unreadable packet is still handled. Both rows
// report the packet with the same line at level 4.
INSTANTIATE_TEST_SUITE_P(Rows, UnreadableCheck,
                         Values(UnreadableCase{"DropsOnlyThePacket", kStandard, kMalformed, true},
                                UnreadableCase{"EmptiesTheBuffer", TestRow({.emptiesBufferAfterBadPacket = true}),
                                               kMalformed, false}),
                         CaseName());

// Covers a handler that runs the event loop and so re-enters the dispatcher. A packet has to leave
// the buffer before its handler is called; otherwise the inner loop would find the first packet
// again and the second one's remaining bytes would not join their beginning.
TEST_F(DeviceSocketTest, DispatchThatRunsTheEventLoopFindsTheNextPacketAtTheHead) {
  ASSERT_TRUE(Connect(TestRow()));
  const std::string second = UnitPacket('2');
  std::vector<std::string> order;
  std::string headDuringFirst;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    order.push_back("begin " + command.Command);
    if (command.Command == "1") {
      // Taken before anything more is sent, so it shows just what lay behind the first packet: the
      // first five bytes of the second.
      headDuringFirst = Socket().PendingBytes();
      // The rest of the next packet arrives while this one is handled.
      EXPECT_TRUE(Send(second.substr(5)));
      // Three entries mean that the second packet began and ended inside the first one's handler.
      // EXPECT is used because the handler returns a value, and ASSERT works only in functions
      // returning void.
      EXPECT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    }
    order.push_back("end " + command.Command);
    return CommandSupportModule::UnitResult::Silent;
  });
  // One write brings the whole first packet and five bytes of the second, too few to be
  // dispatched.
  ASSERT_TRUE(Send(UnitPacket('1') + second.substr(0, 5)));
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(headDuringFirst, second.substr(0, 5));
  // The nesting shows in the order: the second packet's pair lies between the first one's begin
  // and end.
  EXPECT_THAT(order, ElementsAre("begin 1", "begin 2", "end 2", "end 1"));
  EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Writing

const hostlink::HostLinkProfile kFirstTwoHundred = TestRow({.logPieces = FirstTwoHundredCharacters});

// Each case gives the length of the text and the lengths of the log packets it becomes. 481 is 240
// + 240 + 1, and an empty text still makes one packet, with no text in it. The row's own cut comes
// before the packet limit and drops the rest, so 600 leaves a single packet of 200.
INSTANTIATE_TEST_SUITE_P(Rows, LogCutCheck,
                         Values(LogCutCase{"Empty", kStandard, 0, {0}}, LogCutCase{"Short", kStandard, 3, {3}},
                                LogCutCase{"OnePacketFull", kStandard, 240, {240}},
                                LogCutCase{"OneByteOver", kStandard, 241, {240, 1}},
                                LogCutCase{"ThreePackets", kStandard, 481, {240, 240, 1}},
                                // The row's own cut.
                                LogCutCase{"RowsCutShort", kFirstTwoHundred, 3, {3}},
                                LogCutCase{"RowsCutOf600", kFirstTwoHundred, 600, {200}}),
                         CaseName());

TEST_F(DeviceSocketTest, SendLogOfAbcWritesSixBytes) {
  ASSERT_TRUE(Connect(TestRow()));
  TakeOutput();
  Socket().SendLog("abc", 2);
  const auto packets = TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  // The length byte counts the whole packet: header, length, level and three letters make 6. The
  // literal is broken before abc because those letters are hex digits and would otherwise run into
  // the level's escape.
  EXPECT_EQ(packets[0].raw, std::string("L\x06\x02"
                                        "abc"));
}

TEST_F(DeviceSocketTest, PacketTooLongForItsLengthFieldIsClippedAndTheClippingLogged) {
  ASSERT_TRUE(Connect(TestRow()));
  TakeOutput();

  cQuillardCommand common;
  common.Command = "2";
  // 300 characters in one field push the packet past 255, the largest value its one length byte
  // can hold.
  common.Address2 = std::string(300, 'u');
  Socket().SendCommand(common);
  auto packets = TakePackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].raw.size(), 255u);
  // Byte counts from one here, so this is the length field; it must agree with the clipped size
  // for the receiver to find the packet's end.
  EXPECT_EQ(packets[0].Byte(2), 255);
  // The clipping takes from the contents and keeps the closing carriage return.
  EXPECT_EQ(packets[0].raw.back(), '\r');
  // The notice follows the packet it speaks of, which is why two packets are expected.
  EXPECT_EQ(Event(packets[1]), "L4 host packet clipped to 255 bytes to fit its length field");

  cQuillardCommand keyValue;
  keyValue.SetMulti("mcmd", "SetValue");
  // A key/value packet has two length bytes, so its limit is 65535 and 70000 characters are needed
  // to pass it.
  keyValue.SetMulti("DATA", std::string(70000, 'v'));
  Socket().SendCommand(keyValue);
  packets = TakePackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].raw.size(), 65535u);
  // The command name is still readable after the clipping, so the packet's beginning is intact.
  EXPECT_EQ(packets[0].Key("mcmd"), "SetValue");
  EXPECT_EQ(Event(packets[1]), "L4 host packet clipped to 65535 bytes to fit its length field");

  // A packet that fits, sent after two clipped ones, arrives alone: the notice belongs to the
  // packet that was cut and does not carry over.
  cQuillardCommand fits;
  fits.SetMulti("mcmd", "ON");
  Socket().SendCommand(fits);
  packets = TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].Key("mcmd"), "ON");
}

// ---------------------------------------------------------------------------
// Backlog

// Small bounds, each met first by one kind of packet; the line by either
// route to the log.
INSTANTIATE_TEST_SUITE_P(
    Rows, BacklogCheck,
    Values(BacklogCase{"LogPacket", TestRow({.mostWaitingPackets = 40, .mostWaitingBytes = 150'000}),
                       "L4 test: too many commands wait; this one is not carried out", 40, 150'000},
           BacklogCase{"KeyValueLine",
                       TestRow({.logLine = KeyValueLogLine, .mostWaitingPackets = 7, .mostWaitingBytes = 300'000}),
                       "WrtL4 test: too many commands wait; this one is not carried out", 7, 300'000},
           BacklogCase{"WithoutKeyValuePackets",
                       TestRow({.keyValueLength = nullptr, .mostWaitingPackets = 30, .mostWaitingBytes = 2'000}),
                       "L4 test: too many commands wait; this one is not carried out", 30, 2'000},
           // The row that empties its buffer after an unreadable packet.
           BacklogCase{"EmptiesAfterABadPacket",
                       TestRow({.emptiesBufferAfterBadPacket = true, .mostWaitingPackets = 25,
                                .mostWaitingBytes = 100'000}),
                       "L4 test: too many commands wait; this one is not carried out", 25, 100'000}),
    CaseName());

// ---------------------------------------------------------------------------
// End of the link

INSTANTIATE_TEST_SUITE_P(Rows, HostGoneCheck,
                         Values(PipeErrorCase{"PrintsThePipeError", kStandard, "\rQuillard Pipe Error\r\n"},
                                PipeErrorCase{"Silent", TestRow({.printsPipeError = false}), ""}),
                         CaseName());

}  // namespace
}  // namespace hostlink_test
