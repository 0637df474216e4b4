/*
 * Checks the packet format in both directions against bytes written out by hand. CutHostPackets()
 * splits a stream into packets and tells how many bytes it used; the encoders must produce the
 * same bytes from keys or commands. Three outcomes are kept apart: an incomplete packet at the end
 * is left for later without an error, a bad entry inside a whole packet is noted in that packet,
 * and a length that cannot frame a packet stops the cut.
 */
#include "tests/support/host_packets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {
namespace {

using namespace std::string_literals;

// Worked examples of the wire format, written out byte by byte.
const std::string kAck = "J\x15\x00\x80" "mcmd\x03\x00" "ACK" "PkID\x02\x00" "17"s;
const std::string kAckOtherOrder = "J\x15\x00\x80" "PkID\x02\x00" "17" "mcmd\x03\x00" "ACK"s;
// 0x14 is 20: a header of 4 bytes and two entries of 8. The fourth header byte, 0x80, goes with
// entry lengths that have their low byte first.
const std::string kOnLittleEndian = "J\x14\x00\x80" "mcmd\x02\x00" "ON" "addr\x02\x00" "12"s;
// With 0 as the fourth header byte the entry lengths have their high byte first, while the
// packet's own length keeps its low byte first.
const std::string kOnBigEndian = "J\x14\x00\x00" "mcmd\x00\x02" "ON" "addr\x00\x02" "12"s;
const std::string kOnLowerCase = "j\x14\x00\x80" "mcmd\x02\x00" "ON" "addr\x02\x00" "12"s;
// The literals are split because a hex escape takes in every hex digit after it: without the
// split, `\x02` would run on into `abc`.
const std::string kLogAbc = "L\x06\x02" "abc"s;
const std::string kCommon = "X\x10" "a\x40" "LX\x00" "0204\x00\x00\x00 \r"s;
const std::string kCcmQuit = "X\x10" "a\x40" "LX\x40" "0Q\x80\x80\x00\x00\x00 \r"s;
// The byte after `X` counts the data, here 3. Eleven bytes of frame and three of data make 14, and
// two blanks fill the packet up to 16.
const std::string kCcmRawThree = "X\x10" "a\x40" "LX\x40" "0X\x03\x01\x02\x03  \r"s;

TEST(HostPacketsTest, DecodesTheWorkedExamples) {
  using Keys = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    char kind;
    Keys keys;
    int level;
    std::string text;
  };
  // A level of -1 stands for a packet that is no log line. The empty key/value packet is a bare
  // header, whose length of 4 counts only itself.
  const Case cases[] = {
      {"ack", kAck, 'J', {{"mcmd", "ACK"}, {"PkID", "17"}}, -1, ""},
      {"ack, entries swapped", kAckOtherOrder, 'J', {{"mcmd", "ACK"}, {"PkID", "17"}}, -1, ""},
      {"on, little-endian lengths", kOnLittleEndian, 'J', {{"mcmd", "ON"}, {"addr", "12"}}, -1, ""},
      {"on, big-endian lengths", kOnBigEndian, 'J', {{"mcmd", "ON"}, {"addr", "12"}}, -1, ""},
      {"on, lower-case header", kOnLowerCase, 'j', {{"mcmd", "ON"}, {"addr", "12"}}, -1, ""},
      {"log", kLogAbc, 'L', {}, 2, "abc"},
      {"empty key/value packet", "J\x04\x00\x80"s, 'J', {}, -1, ""},
      {"common", kCommon, 'X', {}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostPacketCut cut = CutHostPackets(c.bytes);
    ASSERT_EQ(cut.packets.size(), 1u);
    EXPECT_EQ(cut.used, c.bytes.size());
    EXPECT_EQ(cut.error, "");
    const HostPacket& packet = cut.packets[0];
    EXPECT_EQ(packet.kind, c.kind);
    EXPECT_EQ(packet.raw, c.bytes);
    EXPECT_EQ(packet.keys, c.keys);
    EXPECT_EQ(packet.level, c.level);
    EXPECT_EQ(packet.text, c.text);
    EXPECT_EQ(packet.problem, "");
  }
}

TEST(HostPacketsTest, ReadsCommonPacketFieldsByPosition) {
  const HostPacket packet = CutHostPackets(kCommon).packets.at(0);
  EXPECT_EQ(packet.common.version, 'a');
  EXPECT_EQ(packet.common.transaction_id, 64);
  EXPECT_EQ(packet.common.interface_type, 'L');
  EXPECT_EQ(packet.common.unit_class, 'X');
  EXPECT_EQ(packet.common.flags, 0);
  EXPECT_EQ(packet.common.code, '0');
  EXPECT_EQ(packet.common.command, '2');
  EXPECT_EQ(packet.common.address1, "0");
  EXPECT_EQ(packet.common.address2, "4");
  // Positions count from 1: the closing carriage return of this 16-byte packet is at 16, and a
  // position past the end gives -1.
  EXPECT_EQ(packet.Byte(15), ' ');
  EXPECT_EQ(packet.Byte(16), '\r');
  EXPECT_EQ(packet.Byte(17), -1);

  const HostPacket raw = CutHostPackets(kCcmRawThree).packets.at(0);
  EXPECT_EQ(raw.common.flags, kFlagCcm);
  EXPECT_EQ(raw.common.command, 'X');
  EXPECT_EQ(raw.RawData(), "\x01\x02\x03"s);
}

TEST(HostPacketsTest, WrtLKeyValuePacketIsALogLine) {
  // The level comes from `Valu` and the text from `DATA`. The length 0x20 is 32 = 4 + 10 + 7 + 11.
  const std::string bytes = "J\x20\x00\x80" "mcmd\x04\x00" "WrtL" "Valu\x01\x00" "4" "DATA\x05\x00" "hello"s;
  const HostPacket packet = CutHostPackets(bytes).packets.at(0);
  EXPECT_TRUE(packet.IsLog());
  EXPECT_EQ(packet.level, 4);
  EXPECT_EQ(packet.text, "hello");

  const HostPacket report = CutHostPackets(kOnLittleEndian).packets.at(0);
  EXPECT_FALSE(report.IsLog());
}

TEST(HostPacketsTest, StreamCutAnywhereGivesOnlyTheCompletePackets) {
  const std::vector<std::string> sequence = {kAck, kLogAbc, kCommon, kOnBigEndian, kOnLowerCase, kCcmRawThree};
  std::string stream;
  std::vector<size_t> ends;
  for (const std::string& packet : sequence) {
    stream += packet;
    ends.push_back(stream.size());
  }
  // Tries every cut, from no bytes to the whole stream. The first two packets end at 21 and 27, so
  // a cut at 26 must give one packet and 21 bytes used, with no error for the five bytes left
  // over.
  for (size_t cut_at = 0; cut_at <= stream.size(); ++cut_at) {
    SCOPED_TRACE(cut_at);
    const HostPacketCut cut = CutHostPackets(std::string_view(stream).substr(0, cut_at));
    size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= cut_at) ++complete;
    ASSERT_EQ(cut.packets.size(), complete);
    EXPECT_EQ(cut.used, complete == 0 ? 0 : ends[complete - 1]);
    EXPECT_EQ(cut.error, "");
    for (size_t i = 0; i < complete; ++i) EXPECT_EQ(cut.packets[i].raw, sequence[i]);
  }
}

TEST(HostPacketsTest, ShortKeyIsFoundWithItsLeadingBlanks) {
  // Keys fill four bytes on the wire, so `ab` travels with two blanks in front. Look-ups go
  // without the blanks, while `entries` keeps the key as it was sent.
  const HostPacket packet = CutHostPackets("J\x0c\x00\x80" "  ab\x02\x00" "xy"s).packets.at(0);
  EXPECT_TRUE(packet.HasKey("ab"));
  EXPECT_EQ(packet.Key("ab"), "xy");
  ASSERT_EQ(packet.entries.size(), 1u);
  EXPECT_EQ(packet.entries[0].first, "  ab");
  EXPECT_FALSE(packet.HasKey("abcd"));
}

TEST(HostPacketsTest, RepeatedKeyKeepsTheLastValueAndEveryEntry) {
  const HostPacket packet =
      CutHostPackets("J\x12\x00\x80" "addr\x01\x00" "1" "addr\x01\x00" "2"s).packets.at(0);
  EXPECT_EQ(packet.Key("addr"), "2");
  EXPECT_EQ(packet.entries.size(), 2u);
}

TEST(HostPacketsTest, EntryCutShortByThePacketEndIsReported) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t entries_kept;
  };
  // In the last case `addr` announces 5 bytes where only 2 are left; the complete `mcmd` entry
  // before it is kept.
  const Case cases[] = {
      {"partial key", "J\x07\x00\x80" "mcm"s, 0},
      {"key without length", "J\x09\x00\x80" "mcmd\x02"s, 0},
      {"value shorter than its length", "J\x14\x00\x80" "mcmd\x02\x00" "ON" "addr\x05\x00" "12"s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the test data: the packet must be whole by its own length, or the cut would wait for
    // more bytes instead of reporting the entry.
    ASSERT_EQ(static_cast<unsigned char>(c.bytes[1]), c.bytes.size());
    const HostPacketCut cut = CutHostPackets(c.bytes);
    ASSERT_EQ(cut.packets.size(), 1u);
    EXPECT_NE(cut.packets[0].problem, "");
    EXPECT_EQ(cut.packets[0].entries.size(), c.entries_kept);
  }
}

TEST(HostPacketsTest, LengthThatCannotFrameAPacketStopsTheCut) {
  // Each length is smaller than the header it belongs to: 2 of 4 bytes for `J`, 0 for `X`, 2 of 3
  // bytes for `L`.
  const std::string bad_tails[] = {"J\x02\x00\x80"s, "X\x00 "s, "L\x02\x04"s};
  for (const std::string& tail : bad_tails) {
    SCOPED_TRACE(Printable(tail));
    // The valid packet behind the bad tail must not be found: the cut does not search for a new
    // start, and `used` stays at the end of the last good packet.
    const HostPacketCut cut = CutHostPackets(kLogAbc + tail + kAck);
    EXPECT_EQ(cut.packets.size(), 1u);
    EXPECT_EQ(cut.used, kLogAbc.size());
    EXPECT_NE(cut.error, "");
  }
}

TEST(HostPacketsTest, EncodesKeyValuePackets) {
  EXPECT_EQ(EncodeKeyValue({{"mcmd", "ACK"}, {"PkID", "17"}}), kAck);
  EXPECT_EQ(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "12"}}), kOnLittleEndian);
  EXPECT_EQ(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "12"}}, 0), kOnBigEndian);
  EXPECT_EQ(EncodeKeyValue({{"ab", "xy"}}), "J\x0c\x00\x80" "  ab\x02\x00" "xy"s);

  const std::string long_value = EncodeKeyValue({{"DATA", std::string(300, 'v')}});
  EXPECT_EQ(long_value.substr(1, 2), "\x36\x01"s);  // 310 bytes in all
  // The value's length starts at offset 8, after the 4-byte header and the 4-byte key.
  EXPECT_EQ(long_value.substr(8, 2), "\x2c\x01"s);  // 300 = 44 + 256

  EXPECT_THROW(EncodeKeyValue({{"toolong", "x"}}), std::invalid_argument);
  // Header, key and length add 10 bytes, so the total of 65545 no longer fits the packet's two
  // length bytes.
  EXPECT_THROW(EncodeKeyValue({{"DATA", std::string(65535, 'v')}}), std::invalid_argument);
}

TEST(HostPacketsTest, EncodesCommandsForTheDriverItself) {
  EXPECT_EQ(EncodeCcm('Q'), kCcmQuit);
  EXPECT_EQ(EncodeCcmRaw("\x01\x02\x03"), kCcmRawThree);

  // From five bytes of data on, no blanks are needed: 11 + count bytes.
  const std::string eight = EncodeCcmRaw("12345678");
  EXPECT_EQ(eight.size(), 19u);
  EXPECT_EQ(static_cast<unsigned char>(eight[1]), 19);
  EXPECT_EQ(eight.substr(9), "\x08" "12345678\r"s);

  // 11 + 244 = 255 is the largest number the single length byte can hold; one more byte of data
  // must be refused.
  EXPECT_EQ(EncodeCcmRaw(std::string(244, 'r')).size(), 255u);
  EXPECT_THROW(EncodeCcmRaw(std::string(245, 'r')), std::invalid_argument);
}

TEST(HostPacketsTest, DescribeShowsControlBytesEscaped) {
  // The text holds a terminal escape sequence. Describe() must show its first byte as `\x1B`, so
  // that printing a log line cannot act on the terminal.
  const HostPacket log = CutHostPackets("L\x09\x02" "a\x1b[2Jb"s).packets.at(0);
  EXPECT_EQ(Describe(log), "log(2): a\\x1B[2Jb");
  const HostPacket ack = CutHostPackets(kAck).packets.at(0);
  EXPECT_EQ(Describe(ack), "J mcmd=ACK PkID=17");
}

}  // namespace
}  // namespace testsupport
