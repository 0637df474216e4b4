// The bodies of the host-row checks; their cases are stated where they are
// instantiated.
#include "hostlink/tests/host_row_checks.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "runtime/blocking_transfer.h"
#include "runtime/text.h"

namespace hostlink_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using UnitResult = CommandSupportModule::UnitResult;

// The longest unit command the row reads: a key/value packet of 60,000
// bytes, or a common packet of 255 where key/value packets are not read.
std::string LongUnitCommand(const hostlink::HostLinkProfile& row) {
  // The case is chosen by the same field that says whether the row reads key/value packets at all.
  // In the common packet, 239 bytes of address2 (255 - 16) leave 16 for everything else, which
  // brings the whole to the 255 stated above. BacklogCheck divides the byte bound by this size.
  if (row.keyValueLength) return KeyValueOfLength(60'000);
  testsupport::CommonFields fields;
  fields.command = '2';
  fields.address1 = "0";
  fields.address2 = std::string(255 - 16, '4');
  return testsupport::EncodeCommon(fields);
}

}  // namespace

// A test program need not run every check: a driver runs those whose
// settings it states.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GreetingCheck);
// GoogleTest reports a parameterized suite that is defined but never instantiated as a failure.
// The permission is given per suite, not per test, so the several tests of DriverCommandCheck and
// BacklogCheck need one line each, and a new suite in this file needs a line of its own.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QuitCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DebugToggleCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RawDataCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LongRawDataCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusalCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AnnounceCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverCommandCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TwoPacketsCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SplitCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IncompleteCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BadLengthCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UnreadableCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LogCutCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostGoneCheck);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BacklogCheck);

// ---------------------------------------------------------------------------
// Connection

TEST_P(GreetingCheck, GreetsWithTagAndConnectionIdThenTheConnectingLine) {
  // Connecting collects the greeting apart from the packets that follow it, so the greeting and
  // the connecting line are checked separately. A row without a connecting line states an empty
  // list.
  ASSERT_TRUE(Connect(GetParam().row));
  EXPECT_EQ(greeting_, GetParam().greeting);
  EXPECT_EQ(TakeOutput(), GetParam().then);
}

// ---------------------------------------------------------------------------
// Commands for the driver itself

TEST_P(QuitCheck, QuitAndPingLogTheQuitLineAndEndTheDriver) {
  // Sends the three letters over one connection and checks the flag, the logged line and the quit
  // action for each.
  const QuitCase& row = GetParam();
  struct Case {
    char letter;
    bool quitLineQ;
  };
  // The reader turns a received "Q" into "P"; a lower-case "q" is not
  // touched by it and still reads as quit, since letters compare without case.
  const Case cases[] = {{'Q', false}, {'P', false}, {'q', true}};
  ASSERT_TRUE(Connect(row.row));
  InstallRecordingDevice();
  // Throws away what connecting wrote, so that the comparisons below see only the answers to the
  // commands. The other checks do the same.
  TakeOutput();
  int quitActions = 0;
  // The action checks the order from the inside: whoever is called on quit may already rely on
  // DoQuit being set.
  CommandSupportModule::SetQuitAction([&] {
    EXPECT_TRUE(Globals::DoQuit) << "the quit action runs once DoQuit is set";
    ++quitActions;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("command ") + c.letter);
    // Cleared before each letter; otherwise the flag left by the first would make the later ones
    // pass without doing anything.
    Globals::DoQuit = false;
    Dispatch(testsupport::EncodeCcm(c.letter));
    EXPECT_TRUE(Globals::DoQuit);
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{c.quitLineQ ? row.lineQ : row.lineP});
  }
  EXPECT_EQ(quitActions, 3);
  // A quit is the driver's own business: it reaches neither the unit handler nor the device.
  EXPECT_THAT(handed_, IsEmpty());
  EXPECT_THAT(device_, IsEmpty());
}

TEST_P(DebugToggleCheck, DebugCommandTwiceTurnsTheFlagOnThenOff) {
  const DebugToggleCase& row = GetParam();
  // Each pass connects anew and sends the command twice, so it ends with the flag off. The row
  // states its lines for a device that is present, and WithoutDevice derives from them what is
  // expected when there is none.
  for (const bool deviceThere : {true, false}) {
    SCOPED_TRACE(deviceThere ? "device there" : "no device");
    ASSERT_TRUE(Connect(row.row));
    if (deviceThere) InstallRecordingDevice();
    TakeOutput();

    Dispatch(testsupport::EncodeCcm('D'));
    EXPECT_TRUE(Globals::DebugMode);
    EXPECT_EQ(TakeOutput(), deviceThere ? row.on : WithoutDevice(row.on));

    Dispatch(testsupport::EncodeCcm('D'));
    EXPECT_FALSE(Globals::DebugMode);
    EXPECT_EQ(TakeOutput(), deviceThere ? row.off : WithoutDevice(row.off));
    EXPECT_THAT(handed_, IsEmpty());
  }
}

// Goes through all four combinations of debug mode and device. The row states two lists, with
// debug off and on, both for a device that is there.
TEST_P(RawDataCheck, RawDataGoesToTheDeviceAndTheDebugLineByTheRow) {
  const RawDataCase& row = GetParam();
  for (const bool debug : {false, true}) {
    for (const bool deviceThere : {true, false}) {
      SCOPED_TRACE(std::string(debug ? "debug on" : "debug off") + (deviceThere ? ", device there" : ", no device"));
      ASSERT_TRUE(Connect(row.row));
      if (deviceThere) InstallRecordingDevice();
      // Nothing here turns the flag off again, so the passes rely on Connect to start with it off:
      // in the second debug pass the command would otherwise toggle it back to off.
      if (debug) Dispatch(testsupport::EncodeCcm('D'));
      TakeOutput();
      // The debug command may itself have written to the device, so its traces are removed along
      // with its log lines before the raw data is sent.
      device_.clear();

      Dispatch(testsupport::EncodeCcmRaw(" A1 "));
      const auto& expected = debug ? row.debugOn : row.debugOff;
      EXPECT_EQ(TakeOutput(), deviceThere ? expected : WithoutDevice(expected));
      EXPECT_FALSE(Globals::DoQuit);
      EXPECT_THAT(handed_, IsEmpty());
    }
  }
}

TEST_P(LongRawDataCheck, LongRawDataDebugLineIsCutByTheRowsWritelog) {
  // The debug line is built here in full and then cut by the sizes the row states, so a case needs
  // only the sizes and whether the device comes first.
  const LongRawDataCase& row = GetParam();
  // Three characters of hex for each of the 80 bytes make 240; the 15 of "send raw data (" and the
  // closing bracket add 16.
  const std::string data(80, 'A');  // 240 characters of hex, 256 with the frame
  const std::string line = "send raw data (" + std::string(rt::Hexify(data)) + ")";
  ASSERT_TRUE(Connect(row.row));
  InstallRecordingDevice();
  Dispatch(testsupport::EncodeCcm('D'));
  TakeOutput();
  device_.clear();

  Dispatch(testsupport::EncodeCcmRaw(data));
  std::vector<std::string> expected;
  if (row.deviceFirst) expected.push_back("device " + data);
  size_t at = 0;
  // Takes consecutive slices of the line. Sizes of 240 and 16 would expect the whole line in two
  // log packets, while a single smaller size expects the rest to be dropped.
  for (const size_t size : row.pieces) {
    expected.push_back("L2 " + line.substr(at, size));
    at += size;
  }
  if (!row.deviceFirst) expected.push_back("device " + data);
  EXPECT_EQ(TakeOutput(), expected);
}

TEST_P(AnnounceCheck, PacketsAreAnnouncedInDebugModeWhereTheRowSaysSo) {
  const AnnounceCase& row = GetParam();
  ASSERT_TRUE(Connect(row.row));
  // Set directly and not by the debug command, so that no toggle line or device line gets mixed
  // into what is compared.
  Globals::DebugMode = row.debug;
  TakeOutput();
  Dispatch(row.packet);
  EXPECT_EQ(TakeOutput(), row.lines);
}

TEST_P(DriverCommandCheck, UnknownCommandLetterIsIgnored) {
  ASSERT_TRUE(Connect(GetParam().row));
  InstallRecordingDevice();
  TakeOutput();
  // A letter the driver does not know must also not fall through to the unit handler, hence the
  // check of handed_ below.
  Dispatch(testsupport::EncodeCcm('K'));
  EXPECT_THAT(TakeOutput(), IsEmpty());
  EXPECT_THAT(handed_, IsEmpty());
  EXPECT_FALSE(Globals::DoQuit);
}

// ---------------------------------------------------------------------------
// Unit commands

TEST_P(DriverCommandCheck, HandledUnitCommandIsAcknowledgedWithItsPacketId) {
  ASSERT_TRUE(Connect(GetParam().row));
  AnswerUnitCommands(UnitResult::Handled);
  TakeOutput();

  Dispatch(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "12"}, {"PkID", "17"}}));
  // The reply carries only the acknowledgement and the packet id; the address sent along is not
  // echoed. Entries are compared in any order, because the order within a key/value packet is no
  // part of the check.
  auto packets = TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_TRUE(packets[0].IsKeyValue());
  EXPECT_THAT(packets[0].entries,
              testing::UnorderedElementsAre(testing::Pair("mcmd", "ACK"), testing::Pair("PkID", "17")));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].GetMulti("mcmd"), "ON");

  // A common packet that is not for the driver goes the same way; it has
  // no packet id to echo.
  Dispatch(UnitPacket('2'));
  // The blank after ACK is where the packet id would stand, here empty.
  EXPECT_EQ(TakeOutput(), std::vector<std::string>{"ACK "});
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[1].Command, "2");
}

// Tries the three ways a unit command ends without an acknowledgement: the handler refuses, there
// is no handler, or the handler answers Silent. The first two log the same line, the third writes
// nothing.
TEST_P(RefusalCheck, RefusedUnitCommandIsLoggedAndNotAcknowledged) {
  const std::string on = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"PkID", "17"}});
  ASSERT_TRUE(Connect(GetParam().row));
  TakeOutput();

  AnswerUnitCommands(UnitResult::Refused);
  Dispatch(on);
  EXPECT_EQ(TakeOutput(), std::vector<std::string>{GetParam().line});
  EXPECT_EQ(handed_.size(), 1u);

  // Before the driver object is there, unit commands are refused.
  CommandSupportModule::SetUnitHandler(nullptr);
  // The same packet as before, now with no handler to ask, must give the same line and not a
  // crash.
  Dispatch(on);
  EXPECT_EQ(TakeOutput(), std::vector<std::string>{GetParam().line});

  // The driver object may answer for itself: then nothing more is sent.
  AnswerUnitCommands(UnitResult::Silent);
  Dispatch(on);
  EXPECT_THAT(TakeOutput(), IsEmpty());
}

TEST_P(DriverCommandCheck, KeyValuePacketIsNeverTakenForACommandToTheDriver) {
  // Flag bit 64 in the key/value flags byte and a quit in "mcmd" still make
  // a unit command.
  const std::string packet =
      testsupport::EncodeKeyValue({{"mcmd", "Q"}, {"PkID", "3"}}, testsupport::kKeyValueLittleEndian | 64);
  ASSERT_TRUE(Connect(GetParam().row));
  TakeOutput();
  Dispatch(packet);
  ASSERT_EQ(handed_.size(), 1u);
  // The packet has to arrive still marked as key/value, and the empty output below also rules out
  // a quit line.
  EXPECT_TRUE(handed_[0].isMultiPacket);
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_THAT(TakeOutput(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Framing

TEST_P(TwoPacketsCheck, TwoPacketsInOneWriteAreDispatchedInOrder) {
  const TwoPacketsCase& row = GetParam();
  ASSERT_TRUE(Connect(row.row));
  TakeOutput();
  // One write for both, so that the second packet is already in the buffer while the first is
  // being dispatched.
  ASSERT_TRUE(Send(row.first + row.second));
  ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
  EXPECT_THAT(RawOf(handed_), ElementsAre(row.first, row.second));
  EXPECT_EQ(TakeOutput(), row.lines);
  EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
}

TEST_P(SplitCheck, PacketSplitAcrossWritesIsDispatchedOnceWhenComplete) {
  const SplitCase& row = GetParam();
  ASSERT_TRUE(Connect(row.row));
  TakeOutput();
  const std::string first = row.packet.substr(0, row.firstWrite);
  ASSERT_TRUE(Send(first));
  // Waits until exactly the first part is buffered. Without this both writes could arrive in a
  // single read, and the split would never be tested.
  ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes() == first; }));
  EXPECT_THAT(handed_, IsEmpty());

  ASSERT_TRUE(Send(row.packet.substr(row.firstWrite)));
  ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
  EXPECT_THAT(RawOf(handed_), ElementsAre(row.packet));
  // Nothing may be logged on the way, so a case for this check has to pair its packet with a row
  // that writes no line about incomplete packets of that kind. Rows that do are covered by
  // IncompleteCheck.
  EXPECT_THAT(TakeOutput(), IsEmpty());
  EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
}

TEST_P(IncompleteCheck, IncompleteKeyValuePacketWaitsForItsLastByte) {
  const IncompleteCase& row = GetParam();
  const std::string packet = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"PkID", "7"}, {"addr", "kitchen lamp"}});
  // Pins the size the cuts below depend on: parts of 10, 10 and 17 bytes, so the packet is still
  // incomplete after the second.
  ASSERT_EQ(packet.size(), 37u);
  ASSERT_TRUE(Connect(row.row));
  TakeOutput();

  ASSERT_TRUE(Send(packet.substr(0, 10)));
  ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes().size() == 10; }));
  EXPECT_EQ(TakeOutput(), row.afterFirst);

  ASSERT_TRUE(Send(packet.substr(10, 10)));
  ASSERT_TRUE(PumpUntil([&] { return Socket().PendingBytes().size() == 20; }));
  // Stated apart from afterFirst, so that a case can say whether the line about an incomplete
  // packet comes once or with every read.
  EXPECT_EQ(TakeOutput(), row.afterSecond);
  EXPECT_THAT(handed_, IsEmpty());

  ASSERT_TRUE(Send(packet.substr(20)));
  ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
  EXPECT_EQ(TakeOutput(), row.afterLast);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].RawCommonCommand, packet);
}

TEST_P(BadLengthCheck, LengthThatFramesNothingCostsOnlyItsOwnBytesOrTheBufferWhereTheRowSaysSo) {
  const BadLengthCase& row = GetParam();
  // Derived from the row's own setting: where the buffer is emptied after a bad packet, the good
  // packet behind it in the same write is lost too.
  const bool followingDispatched = !row.row.emptiesBufferAfterBadPacket;
  ASSERT_TRUE(Connect(row.row));
  TakeOutput();
  ASSERT_TRUE(Send(row.packet + UnitPacket('2')));
  ASSERT_TRUE(AwaitPackets(row.lines.size()));
  // Where no packet is expected this holds at once and waits for nothing. The count is therefore
  // taken again below, after the output has been read.
  ASSERT_TRUE(PumpUntil([&] { return handed_.size() == (followingDispatched ? 1u : 0u); }));
  EXPECT_EQ(TakeOutput(), row.lines);
  EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
  EXPECT_EQ(handed_.size(), followingDispatched ? 1u : 0u) << "the packet behind it in the same write";

  handed_.clear();
  // Sent in a write of its own, this packet must get through under either setting: a bad length
  // may cost the rest of its buffer, but not the connection.
  ASSERT_TRUE(Send(UnitPacket('3')));
  ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].Command, "3");
}

TEST_P(UnreadableCheck, UnreadablePacketEmptiesTheBufferOnlyWhereTheRowSaysSo) {
  const UnreadableCase& row = GetParam();
  testsupport::CommonFields fields;
  fields.command = '2';
  // Both headers are put on an otherwise ordinary common packet, so the header alone makes it
  // unreadable. Each is tried on a new connection, and the count of handed_ further down relies on
  // Connect starting it afresh, since the first pass ends with a packet in it.
  for (const char header : {'Q', 'E'}) {
    SCOPED_TRACE(std::string("header ") + header);
    const std::string bad = testsupport::EncodeCommon(fields, header);
    ASSERT_TRUE(Connect(row.row));
    TakeOutput();
    ASSERT_TRUE(Send(bad + UnitPacket('2')));
    ASSERT_TRUE(AwaitPackets(1));
    // The line is written inside the data event, so the event is over.
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{row.line});
    EXPECT_THAT(Socket().PendingBytes(), IsEmpty());
    EXPECT_EQ(handed_.size(), row.followingPacketDispatched ? 1u : 0u);

    handed_.clear();
    ASSERT_TRUE(Send(UnitPacket('3')));
    ASSERT_TRUE(PumpUntil([&] { return !handed_.empty(); }));
    EXPECT_EQ(handed_[0].Command, "3");
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST_P(LogCutCheck, LogTextsAreCutToFitTheLengthByte) {
  // Compares whole raw packets and not just texts, because the length byte is what limits a piece.
  const LogCutCase& row = GetParam();
  ASSERT_TRUE(Connect(row.row));
  TakeOutput();
  const std::string text = Letters(row.textBytes);
  Socket().SendLog(text, 2);
  std::vector<std::string> expected;
  size_t at = 0;
  for (const size_t piece : row.pieces) {
    // The length byte counts the three leading bytes (letter, length, level) as well as the text.
    // A piece of 240 gives 243, and 252 is the longest that still fits in one byte.
    expected.push_back("L" + std::string(1, static_cast<char>(3 + piece)) + '\x02' + text.substr(at, piece));
    at += piece;
  }
  std::vector<std::string> written;
  for (const auto& packet : TakePackets()) written.push_back(packet.raw);
  EXPECT_EQ(written, expected);
}

// ---------------------------------------------------------------------------
// Backlog

// A host that sends on while dispatch is held (a device wait): of what it
// sends, as many packets are kept as the row's bounds in packets and in
// bytes allow, each one past them is refused with the row's line as it is
// taken in, and only those kept are dispatched and acknowledged once the
// wait is over. Tried with short packets, which meet the bound in packets
// first, and long ones, which meet the bound in bytes.
TEST_P(BacklogCheck, WhatWaitsBehindAWaitIsBoundedInPacketsAndInBytes) {
  const BacklogCase& row = GetParam();
  const std::string shortPacket = UnitPacket('2');
  const std::string longPacket = LongUnitCommand(row.row);
  for (const std::string& packet : {shortPacket, longPacket}) {
    SCOPED_TRACE(std::to_string(packet.size()) + "-byte packets");
    // The tighter bound wins. With bounds of, say, 100 packets and 1,000,000 bytes, 60,000-byte
    // packets give min(100, 16) = 16. Two more than that are sent, so exactly two refusals are
    // expected.
    const size_t kept = std::min(row.packets, row.bytes / packet.size());
    const size_t sent = kept + 2;
    ASSERT_TRUE(Connect(row.row));
    TakeOutput();
    // Counts over all packets gathered so far and takes none away, so it can be polled during the
    // wait while the TakeOutput at the end still finds every refusal.
    const auto refusalsSeen = [&] {
      const std::vector<HostPacket>& packets = stream_->Pump();
      return std::count_if(packets.begin(), packets.end(),
                           [&](const HostPacket& p) { return Event(p) == row.refusal; });
    };
    size_t dispatched = 0;
    // Stays at -1 until the handler has finished its wait; the test below pumps until it changes.
    long refusalsDuringTheWait = -1;
    CommandSupportModule::SetUnitHandler([&](cQuillardCommand&) {
      // Only the first command blocks. The ones kept behind it are handled at once when their turn
      // comes.
      if (dispatched++ > 0) return UnitResult::Handled;
      // What a blocking device request does while it waits.
      const rt::BlockingWatch watch = QuillardSupport::HostWatchWhileBlocked();
      // At most 60,000 bytes go into one write, but never less than one packet: a packet longer
      // than that would otherwise give 0 and the loop would not advance.
      const size_t perSend = std::max<size_t>(1, 60'000 / packet.size());
      for (size_t done = 0; done < sent;) {
        const size_t now = std::min(perSend, sent - done);
        std::string bytes;
        for (size_t i = 0; i < now; ++i) bytes += packet;
        EXPECT_TRUE(Send(bytes));
        done += now;
        const size_t waiting = std::min(done, kept);
        const long refused = static_cast<long>(done - waiting);
        const testsupport::Deadline deadline(5s);
        // Lets the link take in each write before the next is sent, until the buffer holds exactly
        // the packets kept so far and all others are refused. With 16 kept, after 17 sent, that
        // means 16 buffered and 1 refused. Running into the deadline only leaves the loop; the
        // counts checked later report it.
        while (!watch.giveUp() && !deadline.Passed() &&
               !(Socket().PendingBytes().size() == waiting * packet.size() && refusalsSeen() == refused)) {
          watch.onReady();
        }
      }
      refusalsDuringTheWait = refusalsSeen();
      return UnitResult::Handled;
    });
    // This packet starts the wait and is already being dispatched, so it does not count towards
    // the bound. That is the 1 in the 1 + kept below.
    ASSERT_TRUE(Send(shortPacket));
    ASSERT_TRUE(PumpUntil([&] { return refusalsDuringTheWait >= 0; }, 10s));
    EXPECT_EQ(refusalsDuringTheWait, 2);
    ASSERT_TRUE(PumpUntil([&] { return dispatched >= 1 + kept; }, 10s));
    const std::vector<std::string> output = TakeOutput();
    // The pumping above stops at "at least", so the exact count is checked here: a refused packet
    // that was dispatched all the same would show.
    EXPECT_EQ(dispatched, 1 + kept);
    EXPECT_EQ(std::count(output.begin(), output.end(), row.refusal), 2) << "a refusal came after the wait";
    EXPECT_EQ(std::count_if(output.begin(), output.end(), [](const std::string& e) { return e.rfind("ACK", 0) == 0; }),
              static_cast<long>(1 + kept))
        << "only the packets kept are acknowledged";
    EXPECT_FALSE(Globals::DoQuit);
  }
}

// An unreadable packet that arrives while a wait holds dispatch (with the
// command that starts the wait, or during it), or while nothing waits,
// takes with it what it takes when it is dispatched as it comes: its own
// bytes and, where the row empties the buffer after one, the rest of the
// read it came in. What the host sends after it is looked through as
// usual: a quit ends the wait, a command is dispatched once the wait is
// over, and a flood meets the row's bounds, refused during the wait.
TEST_P(BacklogCheck, AnUnreadablePacketChangesNothingForWhatTheHostSendsAfterIt) {
  const BacklogCase& row = GetParam();
  struct Form {
    std::string name;
    std::string bytes;
  };
  // A bad key/value packet is its header and length field: where the row
  // empties the buffer, its flags byte goes with it.
  std::vector<Form> forms = {{"common, length 1", kCommonLength1}};
  // Key/value forms make sense only where the row reads such packets. The texts are built with an
  // explicit length, since a zero byte would end them early.
  if (row.row.keyValueLength) {
    forms.push_back({"key/value, length 0", std::string("J\0\0", 3)});
    if (row.row.emptiesBufferAfterBadPacket) {
      forms.push_back({"key/value, length 2, with its flags", std::string("J\x02\x00\x80", 4)});
    }
  }
  enum class When { kWithTheWaitingCommand, kDuringTheWait, kWithoutAWait };
  enum class Behind { kQuit, kCommand, kFlood };
  const std::pair<When, const char*> whens[] = {{When::kWithTheWaitingCommand, "with the command that waits"},
                                                {When::kDuringTheWait, "during the wait"},
                                                {When::kWithoutAWait, "without a wait"}};
  const std::pair<Behind, const char*> behinds[] = {
      {Behind::kQuit, "a quit"}, {Behind::kCommand, "a command"}, {Behind::kFlood, "a flood"}};
  // The commands carry different letters ('0' starts, '3' follows, '2' floods), so the string of
  // dispatched letters shows which packets got through and in what order.
  const std::string command = UnitPacket('3');
  const std::string flooding = UnitPacket('2');
  for (const Form& form : forms) {
    for (const auto& [when, whenName] : whens) {
      for (const auto& [behind, behindName] : behinds) {
        SCOPED_TRACE(form.name + ", " + whenName + ", then " + behindName);
        ASSERT_TRUE(Connect(row.row));
        TakeOutput();
        // At most three bytes of the bad packet stay in the buffer. Of the four-byte form, the
        // flags byte at the end is dropped.
        const size_t badKept = std::min<size_t>(form.bytes.size(), 3);
        const bool waits = when != When::kWithoutAWait;
        // The bad packet itself waits too, and counts.
        const size_t floodKept =
            waits ? std::min(row.packets - 1, (row.bytes - badKept) / flooding.size()) : size_t{50};
        // The bad packet takes one place of the packet bound and its bytes of the byte bound. With
        // a bound of 100 packets, and enough room in bytes, 99 flood packets are kept and 101
        // sent. Without a wait nothing is held back, so all 50 are expected to be dispatched.
        const size_t floodSent = waits ? floodKept + 2 : floodKept;
        const auto refusalsSeen = [&] {
          const std::vector<HostPacket>& packets = stream_->Pump();
          return static_cast<size_t>(std::count_if(packets.begin(), packets.end(),
                                                   [&](const HostPacket& p) { return Event(p) == row.refusal; }));
        };
        std::string dispatched;
        bool quitDuringTheWait = false;
        size_t refusalsDuringTheWait = 0;
        // Sends what follows the bad packet, write by write, each taken in
        // before the next through `until`.
        const auto sendBehind = [&](const std::function<bool(const std::function<bool()>&)>& until) {
          // Added to the buffer sizes expected below, because during a wait the bad packet still
          // lies in front of what follows.
          const size_t held = waits ? badKept : 0;
          switch (behind) {
            case Behind::kQuit:
              EXPECT_TRUE(Send(testsupport::EncodeCcm('Q')));
              EXPECT_TRUE(until([] { return Globals::DoQuit; }));
              break;
            case Behind::kCommand:
              EXPECT_TRUE(Send(command));
              // During a wait the command can only be seen lying in the buffer; without one it is
              // dispatched straight away as the second letter.
              EXPECT_TRUE(until([&] {
                return waits ? Socket().PendingBytes().size() == held + command.size() : dispatched.size() == 2;
              }));
              break;
            case Behind::kFlood:
              for (size_t done = 0; done < floodSent;) {
                const size_t now = std::min<size_t>(2'000, floodSent - done);
                std::string bytes;
                for (size_t i = 0; i < now; ++i) bytes += flooding;
                EXPECT_TRUE(Send(bytes));
                done += now;
                const size_t kept = std::min(done, floodKept);
                EXPECT_TRUE(until([&] {
                  // Requires the exact state after each write: during a wait, kept packets in the
                  // buffer and the rest refused; without one, everything sent so far dispatched.
                  return waits ? Socket().PendingBytes().size() == held + kept * flooding.size() &&
                                     refusalsSeen() == done - kept
                               : dispatched.size() == 1 + done;
                })) << done << " sent";
              }
              break;
          }
        };
        CommandSupportModule::SetUnitHandler([&](cQuillardCommand& handed) {
          dispatched += handed.Command;
          // The first command plays the device request that blocks; every later one, and all of
          // them without a wait, returns at once.
          if (!waits || dispatched.size() > 1) return UnitResult::Handled;
          // What a blocking device request does while it waits.
          const rt::BlockingWatch watch = QuillardSupport::HostWatchWhileBlocked();
          const auto until = [&](const std::function<bool()>& done) {
            const testsupport::Deadline deadline(10s);
            while (!done() && !watch.giveUp() && !deadline.Passed()) watch.onReady();
            // Asked once more, because the loop also ends when the watch gives up or time runs
            // out, and a quit may do the first while meeting the condition.
            return done();
          };
          if (when == When::kDuringTheWait) {
            EXPECT_TRUE(Send(form.bytes));
          }
          // Whether it came with the command or was sent just now, the bad packet must have been
          // taken in before anything follows. In the same read, a row that empties the buffer
          // would rightly drop what stands behind it.
          EXPECT_TRUE(until([&] { return Socket().PendingBytes().size() == badKept; }));
          sendBehind(until);
          quitDuringTheWait = Globals::DoQuit;
          refusalsDuringTheWait = refusalsSeen();
          return UnitResult::Handled;
        });
        ASSERT_TRUE(Send(UnitPacket('0') + (when == When::kWithTheWaitingCommand ? form.bytes : "")));
        if (waits) {
          // The handler with its whole wait runs inside this pumping, so the values it records are
          // complete when the condition is met.
          ASSERT_TRUE(PumpUntil([&] { return !dispatched.empty(); }));
        } else {
          ASSERT_TRUE(PumpUntil([&] { return dispatched == "0"; }));
          // Counted before the bad packet is sent, so that the next new packet is the line naming
          // it. Only then does more follow, again to keep it in a separate read.
          const size_t before = stream_->Pump().size();
          ASSERT_TRUE(Send(form.bytes));
          ASSERT_TRUE(PumpUntil([&] { return stream_->Packets().size() > before; })) << "the bad packet was not named";
          sendBehind([&](const std::function<bool()>& done) { return PumpUntil(done, 10s); });
        }
        switch (behind) {
          case Behind::kQuit:
            EXPECT_TRUE(Globals::DoQuit);
            if (waits) {
              EXPECT_TRUE(quitDuringTheWait) << "the quit behind the bad packet did not end the wait";
            }
            // Gives a command that should not come 100 ms to show itself. Running out of time is
            // the expected outcome, so the result is not used.
            PumpUntil([&] { return dispatched.size() > 1; }, 100ms);
            EXPECT_EQ(dispatched, "0");
            break;
          case Behind::kCommand:
            PumpUntil([&] { return dispatched.size() >= 2; });
            EXPECT_EQ(dispatched, "03") << "the command sent after the bad packet";
            EXPECT_FALSE(Globals::DoQuit);
            break;
          case Behind::kFlood:
            PumpUntil([&] { return dispatched.size() >= 1 + floodKept; }, 10s);
            // The whole string is compared: the starting command, then exactly the flood packets
            // that were kept.
            EXPECT_EQ(dispatched, "0" + std::string(floodKept, '2'));
            EXPECT_EQ(refusalsDuringTheWait, waits ? 2u : 0u) << "the flood behind the bad packet was not bounded";
            // Counted again after the wait, so that a refusal that came late, once dispatch had
            // resumed, is noticed.
            EXPECT_EQ(refusalsSeen(), waits ? 2u : 0u);
            break;
        }
        // The buffer has to drain only while the driver goes on; after a quit, what is left in it
        // is not looked at.
        if (!Globals::DoQuit) {
          EXPECT_TRUE(PumpUntil([&] { return Socket().PendingBytes().empty(); }));
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// End of the link

TEST_P(HostGoneCheck, HostGoingAwayEndsTheDriver) {
  ASSERT_TRUE(Connect(GetParam().row));
  TakeOutput();
  // The line is looked for on standard output, since with the host gone the socket cannot carry
  // it. Capturing starts after connecting, so earlier prints are not compared.
  testing::internal::CaptureStdout();
  host_->CloseClient();
  // Kept in a variable and checked only after the capture has ended, so that a failure message
  // does not land in the captured text.
  const bool quit = PumpUntil([] { return Globals::DoQuit; });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(quit);
  EXPECT_EQ(printed, GetParam().printed);
  EXPECT_FALSE(QuillardSupport::IsConnected());
}

}  // namespace hostlink_test
