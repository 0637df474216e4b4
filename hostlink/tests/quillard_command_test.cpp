/*
 * Pins down, byte for byte, the two wire forms of a packet: the common form, with a one-byte
 * length and fields in a fixed order, and the key/value form, with a two-byte length and four-byte
 * keys. Writer tests fill fields or keys and compare what GetRawCommand() returns; reader tests
 * feed spelled-out bytes to the two init methods, and round trips join both ends. Writing also
 * changes the packet, filling in defaults, PacketLength and Clipped, so those are checked after
 * the call. The packet dialect is shared by the whole process, so a test that changes it must put
 * it back.
 */
#include "hostlink/quillard_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "hostlink/packet_dialect.h"

namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a byte string from byte values and character literals.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  // The cast keeps the low eight bits, so 0x80 and 0xFF fit whether char is signed or not. Zero
  // bytes are kept as well, where a plain string literal turned into a std::string would end at
  // the first one.
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Switches the process-wide packet dialect for one test.
class ScopedDialect {
 public:
  // The current dialect is copied in the initializer, before the body replaces it; the other way
  // round, the new dialect would be saved and the old one lost.
  explicit ScopedDialect(const PacketDialect& dialect) : saved_(CurrentPacketDialect()) { SetPacketDialect(dialect); }
  // Runs even when a failed ASSERT leaves the test early, so that later tests in the same process
  // do not inherit the changed dialect.
  ~ScopedDialect() { SetPacketDialect(saved_); }

 private:
  PacketDialect saved_;
};

// The flag Booleans as one digit each, in bit order 128 down to 2.
std::string FlagDigits(const cQuillardCommand& c) {
  std::string digits;
  // The order of this list is what the expected strings rely on: 0x44 is 64 + 4, so fCCM and
  // fPassThrough give "0100010". Bit 1 has no Boolean and so no digit.
  for (bool f : {c.fDoTransmit, c.fCCM, c.fAddressOnly, c.fCommandOnly, c.fWireless, c.fPassThrough, c.fStacked}) {
    digits += f ? '1' : '0';
  }
  return digits;
}

// Drops the reader's accepted/refused result, so a test that cares about it calls
// InitFromCommonMessage() itself.
cQuillardCommand Read(const std::string& packet) {
  cQuillardCommand c;
  c.InitFromCommonMessage(packet);
  return c;
}

// The key/value counterpart of Read(). The result is dropped here too; an entry cut short shows in
// TruncatedEntry instead.
cQuillardCommand ReadMulti(const std::string& packet) {
  cQuillardCommand c;
  c.initFromMultiPacket(packet);
  return c;
}

// ---------------------------------------------------------------------------
// Common form: writer

TEST(CommonFormWriter, LaysOutFieldsTailsAndPadding) {
  // Each setup works on a new packet, so whatever it leaves alone shows the writer's default.
  struct Case {
    const char* name;
    std::function<void(cQuillardCommand&)> setup;
    std::string expected;
  };
  // Eight bytes come before the command: header, length, version, transaction, interface, class,
  // flags, code. Command, two addresses, level, two parameters, a blank and the carriage return
  // then make 16. An empty command takes up no byte: what follows moves forward by one and a
  // second blank restores the 16. An unset address does keep its place, as 0x80.
  const Case cases[] = {
      {"new packet, no command byte", [](cQuillardCommand&) {},
       Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', 0x80, 0x80, 0, 0, 0, ' ', ' ', 13})},
      {"X10 ON for A5",
       [](cQuillardCommand& c) {
         // Addresses are zero-based hex digits: house A is "0" and unit 5 is "4".
         c.Command = "2";
         c.Address1 = "0";
         c.Address2 = "4";
       },
       Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', '2', '0', '4', 0, 0, 0, ' ', 13})},
      {"house code only",
       [](cQuillardCommand& c) {
         // "B" is the stored digit for 11, which is house L, not house B. The unit is left unset
         // and goes out as 0x80.
         c.Command = "3";
         c.Address1 = "B";
       },
       Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', '3', 'B', 0x80, 0, 0, 0, ' ', 13})},
      {"every field set",
       [](cQuillardCommand& c) {
         // The values all differ, so two fields written in each other's place would fail the
         // comparison.
         c.Header = "Y";
         c.Version = "b";
         c.TransactionID = 7;
         c.InterfaceType = "P";
         c.UnitClass = "Q";
         c.Flags = 0x44;
         c.Code = "1";
         c.Command = "D";
         c.Address1 = "3";
         c.Address2 = "5";
         c.level = 9;
         c.param1 = 10;
         c.param2 = 11;
       },
       Bytes({'Y', 16, 'b', 7, 'P', 'Q', 0x44, '1', 'D', '3', '5', 9, 10, 11, ' ', 13})},
      {"analog tail",
       [](cQuillardCommand& c) {
         // Four analog characters follow the level and take the place of both parameters and the
         // blank: 11 + 1 + 4 + 1 = 17 bytes.
         c.Command = "A";
         c.level = 7;
         c.analog0 = "0";
         c.analog1 = "1";
         c.analog2 = "F";
         c.analog3 = "E";
       },
       Bytes({'X', 17, 'a', 64, 'L', 'X', 0, '0', 'A', 0x80, 0x80, 7, '0', '1', 'F', 'E', 13})},
      {"measurement tail, double little-endian, no blanks",
       [](cQuillardCommand& c) {
         // 1.0 is 0x3FF0000000000000, so the lowest byte goes first and 0xF0, 0x3F come last. The
         // eight bytes stand where the level would be: 11 + 8 + 1 = 20.
         c.Command = "Z";
         c.Address2 = "4";
         c.DoubleMeasurement = 1.0;
         c.level = 99;  // not written with a measurement
       },
       Bytes({'X', 20, 'a', 64, 'L', 'X', 0, '0', 'Z', 0x80, '4', 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 13})},
      {"measurement tail chosen by lower-case z",
       [](cQuillardCommand& c) {
         c.Command = "z";
         c.DoubleMeasurement = -2.5;  // 0xC004000000000000
       },
       Bytes({'X', 20, 'a', 64, 'L', 'X', 0, '0', 'z', 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x04, 0xC0, 13})},
      {"three raw bytes, blanks fill",
       [](cQuillardCommand& c) {
         // The count goes into the first address position and the data follows it. The data holds
         // a 13 and a 0 to show that neither ends it. 11 + 3 is 14, so two blanks bring the packet
         // up to 16.
         c.SetRawData(Bytes({1, 13, 0}));
         c.Command = "X";
       },
       Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', 'X', 3, 1, 13, 0, ' ', ' ', 13})},
      {"six raw bytes make 11 + count",
       [](cQuillardCommand& c) {
         // Eight leading bytes, the command, the count and the carriage return are the 11. With
         // six data bytes the packet is past 16 and gets no blanks.
         c.SetRawData("abcdef");
         c.Command = "X";
       },
       Bytes({'X', 17, 'a', 64, 'L', 'X', 0, '0', 'X', 6, 'a', 'b', 'c', 'd', 'e', 'f', 13})},
      {"one-byte fields are written modulo 256",
       [](cQuillardCommand& c) {
         // 300 - 256 is 44, 256 becomes 0, 511 becomes 0xFF and -1 becomes 0xFF. The packet is not
         // marked as clipped for this.
         c.Command = "2";
         c.TransactionID = 300;
         c.Flags = -1;
         c.level = 256;
         c.param1 = -1;
         c.param2 = 511;
       },
       Bytes({'X', 16, 'a', 44, 'L', 'X', 0xFF, '0', '2', 0x80, 0x80, 0, 0xFF, 0xFF, ' ', 13})},
  };
  for (const auto& c : cases) {
    cQuillardCommand packet;
    c.setup(packet);
    // Has to come before the two checks below it, since the call is what sets PacketLength and
    // Clipped.
    const std::string written = packet.GetRawCommand();
    EXPECT_EQ(written, c.expected) << c.name;
    EXPECT_EQ(packet.PacketLength, static_cast<int>(c.expected.size())) << c.name;
    EXPECT_FALSE(packet.Clipped) << c.name;
  }
}

// GetRawCommand() is not a pure read: a transaction ID of 0 becomes 64 in the packet itself, and
// unset addresses become one-byte strings holding 0x80. Code that looks at an address after
// writing therefore no longer finds it empty.
TEST(CommonFormWriter, StoresTheDefaultsItWrites) {
  cQuillardCommand c;
  c.Command = "2";
  c.GetRawCommand();
  EXPECT_EQ(c.Header, "X");
  EXPECT_EQ(c.Version, "a");
  EXPECT_EQ(c.TransactionID, 64);
  EXPECT_EQ(c.InterfaceType, "L");
  EXPECT_EQ(c.UnitClass, "X");
  EXPECT_EQ(c.Code, "0");
  EXPECT_EQ(c.Address1, "\x80");
  EXPECT_EQ(c.Address2, "\x80");
  EXPECT_EQ(c.PacketLength, 16);
}

// Byte 6 comes from the Flags number. The Booleans are derived from Flags and not the other way
// round, so a flag meant for the wire has to go through Flags or SetFlag().
TEST(CommonFormWriter, FlagBooleansAloneDoNotReachTheWire) {
  cQuillardCommand c;
  c.fCCM = true;
  EXPECT_EQ(c.GetRawCommand()[6], '\0');
}

TEST(CommonFormWriter, ClipsAtTheLengthByteLimitAndReportsIt) {
  // Body before the unit bytes is 8 bytes, the level tail 3, header, length
  // byte and carriage return 3: a unit field of 241 bytes makes exactly 255.
  struct Case {
    size_t unitBytes;
    bool clipped;
  };
  // 241 is the last size that fits and 242 the first that does not. Both give 255 bytes, so
  // Clipped alone tells them apart.
  for (const Case c : {Case{241, false}, Case{242, true}, Case{300, true}, Case{1000, true}}) {
    cQuillardCommand packet;
    packet.Command = "2";
    packet.Address2 = std::string(c.unitBytes, 'u');
    const std::string written = packet.GetRawCommand();
    ASSERT_EQ(written.size(), 255u) << c.unitBytes;
    // Without the cast, a length byte of 255 would compare as -1 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(written[1]), 255) << c.unitBytes;
    // The cut is taken from the body, so the carriage return still closes the packet.
    EXPECT_EQ(written.back(), '\r') << c.unitBytes;
    // These are the command, the unset house as 0x80 and the first unit byte, so clipping leaves
    // the front of the packet alone. The escape ends before "u", which is not a hex digit.
    EXPECT_EQ(written.substr(8, 3), "2\x80u") << c.unitBytes;
    EXPECT_EQ(packet.PacketLength, 255) << c.unitBytes;
    EXPECT_EQ(packet.Clipped, c.clipped) << c.unitBytes;
  }
}

// ---------------------------------------------------------------------------
// Raw data for the device

TEST(PacketRawData, RoundTripsBinaryBytes) {
  // The first value has a zero and a carriage return inside, which must not end the data. 244
  // bytes is the most a packet holds: 255 less the 11 bytes around the data.
  for (const std::string& data : {Bytes({0, 13, 0xFF}), std::string("0123456789"), std::string(244, '\x7f')}) {
    cQuillardCommand sent;
    sent.SetRawData(data);
    sent.SetCommand("X");
    // Flags starts at 0, so toggling 64 turns it on, and the reader must then report fCCM.
    sent.SetFlag("64");
    const std::string wire = sent.GetRawCommand();
    EXPECT_FALSE(sent.Clipped);

    cQuillardCommand received;
    ASSERT_TRUE(received.InitFromCommonMessage(wire));
    // The data is taken from the stored packet by its count byte. It cannot come from Address2,
    // which keeps one byte of it.
    EXPECT_EQ(received.GetSendRawData(), data);
    EXPECT_EQ(received.Address2, data.substr(0, 1));  // the reader keeps only the first byte
    EXPECT_TRUE(received.fCCM);
  }
}

TEST(PacketRawData, LongerThanAPacketHoldsIsCutWithAnExactCount) {
  std::string data;
  // The values run from 0 to 255 and then from 0 to 43, so a cut that kept the wrong part of the
  // data would show.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
  cQuillardCommand sent;
  sent.SetRawData(data);
  sent.SetCommand("X");
  // SetRawData() itself makes the cut and reports it, before anything is written.
  EXPECT_TRUE(sent.Clipped);
  // The count must be that of the bytes kept, not of the 300 given. 244 needs the unsigned cast,
  // or it would read as -12 where char is signed.
  EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(sent.Address1[0])), cQuillardCommand::kMaxRawDataBytes);

  const std::string wire = sent.GetRawCommand();
  EXPECT_EQ(wire.size(), 255u);
  EXPECT_EQ(Read(wire).GetSendRawData(), data.substr(0, cQuillardCommand::kMaxRawDataBytes));
}

TEST(PacketRawData, NeverReadsPastThePacket) {
  struct Case {
    const char* name;
    std::string packet;
    std::string expected;
  };
  // The count sits at index 9 and the data starts at index 10. A count of 200 with three bytes
  // behind it yields those three; a packet that ends at or before the count yields nothing.
  const Case cases[] = {
      {"count matches", Bytes({'X', 16, 'a', 64, 'L', 'X', 64, '0', 'X', 3, 'a', 'b', 'c', ' ', ' ', 13}), "abc"},
      {"count larger than the bytes present", Bytes({'X', 13, 'a', 64, 'L', 'X', 64, '0', 'X', 200, 'a', 'b', 'c'}),
       "abc"},
      {"count zero", Bytes({'X', 16, 'a', 64, 'L', 'X', 64, '0', 'X', 0, 'a', 'b', 'c', ' ', ' ', 13}), ""},
      {"packet ends at the count byte", Bytes({'X', 10, 'a', 64, 'L', 'X', 64, '0', 'X', 9}), ""},
      {"packet ends before the count byte", Bytes({'X', 5, 'a', 64, 'L'}), ""},
      {"empty packet", "", ""},
  };
  for (const auto& c : cases) {
    cQuillardCommand packet;
    // Set directly, without the reader, so GetSendRawData() has to do its own bounds checks on
    // bytes that nothing has looked at before.
    packet.RawCommonCommand = c.packet;
    EXPECT_EQ(packet.GetSendRawData(), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Common form: reader

TEST(CommonFormReader, ReadsEveryField) {
  const std::string wire = Bytes({'Y', 16, 'b', 7, 'L', 'Q', 0x44, '1', 'D', '3', '5', 9, 10, 11, ' ', 13});
  cQuillardCommand c;
  ASSERT_TRUE(c.InitFromCommonMessage(wire));
  EXPECT_EQ(c.RawCommonCommand, wire);
  EXPECT_EQ(c.Header, "Y");
  EXPECT_EQ(c.PacketLength, 16);
  EXPECT_EQ(c.Version, "b");
  EXPECT_EQ(c.TransactionID, 7);
  EXPECT_EQ(c.InterfaceType, "L");
  EXPECT_EQ(c.UnitClass, "Q");
  EXPECT_EQ(c.Flags, 0x44);
  EXPECT_EQ(FlagDigits(c), "0100010");
  EXPECT_EQ(c.Code, "1");
  EXPECT_EQ(c.Command, "D");
  EXPECT_EQ(c.Address1, "3");
  EXPECT_EQ(c.Address2, "5");
  EXPECT_EQ(c.level, 9);
  EXPECT_EQ(c.param1, 10);
  EXPECT_EQ(c.param2, 11);
  EXPECT_FALSE(c.LowBattery);
  EXPECT_FALSE(c.isMultiPacket);
}

TEST(CommonFormReader, AcceptsOnlyItsHeaderLetters) {
  struct Case {
    char header;
    bool accepted;
  };
  // 'J' starts the key/value form, which has its own reader, so this one refuses it. 'L' is
  // accepted although it carries a log text instead of the usual fields.
  const Case cases[] = {{'X', true},  {'x', true},  {'Y', true},  {'L', true}, {'M', true}, {'N', true},
                        {'n', true},  {'A', false}, {'J', false}, {'j', false}, {'E', false}, {'Z', false}};
  for (const auto& c : cases) {
    const std::string wire = std::string(1, c.header) + Bytes({16, 'a', 64, 'L', 'X', 0, '0', '2', '0', '4', 0, 0, 0, ' ', 13});
    EXPECT_EQ(cQuillardCommand().InitFromCommonMessage(wire), c.accepted) << c.header;
  }
  EXPECT_FALSE(cQuillardCommand().InitFromCommonMessage(""));
}

// A false result does not mean that nothing was read: the fields are filled in first, and the
// description is looked up from Code. A caller must therefore keep the packet after a refusal if
// it wants to report the error.
TEST(CommonFormReader, ErrorPacketKeepsItsCodeAndIsRefused) {
  const std::string wire = Bytes({'E', 16, 'a', 64, 'L', 'X', 0, '5', '2', '0', '4', 0, 0, 0, ' ', 13});
  cQuillardCommand c;
  EXPECT_FALSE(c.InitFromCommonMessage(wire));
  EXPECT_EQ(c.Code, "5");
  EXPECT_EQ(c.GetErrorCodeDescription(), "Powerline transmission failure (time out)");
}

// Only the byte 76 is translated; its neighbours 75 and 77 pass unchanged. 255 checks that the
// byte is read as unsigned.
TEST(CommonFormReader, LevelSeventySixMeansZero) {
  struct Case {
    int byte;
    int level;
  };
  for (const auto& c : {Case{76, 0}, Case{75, 75}, Case{77, 77}, Case{0, 0}, Case{255, 255}}) {
    const auto packet = Read(Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', '2', '0', '4', c.byte, 0, 0, ' ', 13}));
    EXPECT_EQ(packet.level, c.level) << c.byte;
  }
}

// In the marked cases the mark is the lowest bit: 0x05 becomes 0x04, and 'U' (0x55) becomes 'T'
// (0x54). An odd byte is not enough by itself, since 'u' (0x75) and 'q' (0x71) stay as they are
// and report no low battery.
TEST(CommonFormReader, ClearsLowBatteryMarks) {
  struct Case {
    int flags;
    int commandByte;
    int expected;
    bool lowBattery;
  };
  const Case cases[] = {
      {0, 0x05, 0x04, true},  {0, 'U', 'T', true},   {0, 0x01, 0x00, true}, {0x40, 'Q', 'P', true},
      {0x40, 'U', 'T', true}, {0, 0x04, 0x04, false}, {0, 'u', 'u', false},  {0, 'q', 'q', false},
      {0, '2', '2', false},   {0x40, 'P', 'P', false},
  };
  for (const auto& c : cases) {
    const auto packet = Read(Bytes({'X', 16, 'a', 64, 'L', 'X', c.flags, '0', c.commandByte, '0', '4', 0, 0, 0, ' ', 13}));
    // Clearing 0x01 leaves a command of one zero byte, not an empty one, so the expected string is
    // built with an explicit length.
    EXPECT_EQ(packet.Command, std::string(1, static_cast<char>(c.expected))) << c.commandByte;
    EXPECT_EQ(packet.LowBattery, c.lowBattery) << c.commandByte;
  }
}

TEST(CommonFormReader, ReadsLogPackets) {
  struct Case {
    const char* name;
    std::string wire;
    int level;
    std::string message;
  };
  // The third byte is a level if it is small enough, otherwise the text starts there and the level
  // is 4. So 5 stays in the message, and so does the 'h' of a packet without a level. A lone
  // header gets 0, not the default 4.
  const Case cases[] = {
      {"level byte", Bytes({'L', 8, 2, 'h', 'e', 'l', 'l', 'o'}), 2, "hello"},
      {"level 4", Bytes({'L', 8, 4, 'h', 'e', 'l', 'l', 'o'}), 4, "hello"},
      {"no level byte", Bytes({'L', 7, 'h', 'e', 'l', 'l', 'o'}), 4, "hello"},
      {"level 5 is text", Bytes({'L', 8, 5, 'h', 'e', 'l', 'l', 'o'}), 4, Bytes({5, 'h', 'e', 'l', 'l', 'o'})},
      {"level only", Bytes({'L', 3, 1}), 1, ""},
      {"header only", "L", 0, ""},
  };
  for (const auto& c : cases) {
    cQuillardCommand packet;
    EXPECT_TRUE(packet.InitFromCommonMessage(c.wire)) << c.name;
    EXPECT_EQ(packet.LogData, c.level) << c.name;
    EXPECT_EQ(packet.LogMessage, c.message) << c.name;
  }
}

// Missing text fields read as "" and missing numbers as 0, so a short packet cannot be told from
// one with zeros by its numbers alone.
TEST(CommonFormReader, ShortPacketsReadMissingBytesAsEmpty) {
  const auto c = Read(Bytes({'X', 5, 'a', 64, 'P'}));
  EXPECT_EQ(c.Version, "a");
  EXPECT_EQ(c.TransactionID, 64);
  EXPECT_EQ(c.InterfaceType, "P");
  EXPECT_EQ(c.UnitClass, "");
  EXPECT_EQ(c.Command, "");
  EXPECT_EQ(c.Address2, "");
  EXPECT_EQ(c.level, 0);
  EXPECT_EQ(c.param2, 0);

  // There is no length byte to read, so PacketLength is 0, and an "M" packet without its digits
  // gives a reading of 0.
  const auto headerOnly = Read("M");
  EXPECT_EQ(headerOnly.PacketLength, 0);
  EXPECT_EQ(headerOnly.rawAnalog16, 0);
}

TEST(CommonFormReader, ReadsAnalogReadingsOfMPackets) {
  struct Case {
    const char* digits;
    int value;
  };
  for (const auto& c : {Case{"01FF", 511}, Case{"ffff", 65535}, Case{"0000", 0}, Case{"GHIJ", 0}}) {
    // The four digits follow the level byte, at indexes 12 to 15. They are hex in either case:
    // "01FF" is 256 + 255 = 511. Text that is not hex reads as 0.
    std::string wire = Bytes({'M', 17, 'a', 64, 'L', 'X', 0, '0', 'A', '0', '4', 0}) + c.digits + "\r";
    EXPECT_EQ(Read(wire).rawAnalog16, c.value) << c.digits;
  }
  // Only "M" packets carry the reading.
  EXPECT_EQ(Read(Bytes({'X', 17, 'a', 64, 'L', 'X', 0, '0', 'A', '0', '4', 0, '0', '1', 'F', 'F', 13})).rawAnalog16, 0);
}

// ---------------------------------------------------------------------------
// Flags and X10 address

TEST(PacketFlags, SetFlagTogglesBitsAndDerivesTheBooleans) {
  // SetFlag() flips bits rather than setting them: 0x40 with "&H20" gives 0x60, while 64 with "64"
  // gives 0. The text may be decimal, "&h" hex or "&b" binary, and "abc" changes nothing. Bit 1
  // changes Flags without touching a Boolean.
  struct Case {
    int start;
    const char* bits;
    int flags;
    const char* digits;  // fDoTransmit .. fStacked
  };
  const Case cases[] = {
      {0, "64", 64, "0100000"},      {64, "64", 0, "0000000"},    {0, "&h84", 132, "1000010"},
      {0, "&b10", 2, "0000001"},     {0, "abc", 0, "0000000"},    {0, "1", 1, "0000000"},
      {0xFF, "255", 0, "0000000"},   {0, "8", 8, "0000100"},      {0, "32", 32, "0010000"},
      {0, "16", 16, "0001000"},      {0x40, "&H20", 0x60, "0110000"},
  };
  for (const auto& c : cases) {
    cQuillardCommand packet;
    packet.Flags = c.start;
    packet.SetFlag(c.bits);
    EXPECT_EQ(packet.Flags, c.flags) << c.bits;
    EXPECT_EQ(FlagDigits(packet), c.digits) << c.bits;
  }
}

// 0x12 with 0xC4 flipped is 0xD6, and flipping 0xC4 again gives 0x12. The Booleans must follow
// back as well: 0x12 is 16 + 2, fCommandOnly and fStacked.
TEST(PacketFlags, SetFlagTwiceRestoresThePacket) {
  cQuillardCommand c;
  c.Flags = 0x12;
  c.ParseFlags();
  c.SetFlag("&hC4");
  c.SetFlag("&hC4");
  EXPECT_EQ(c.Flags, 0x12);
  EXPECT_EQ(FlagDigits(c), "0001001");
}

TEST(PacketX10Address, HouseLettersMapToHexDigitsAndBack) {
  const std::string letters = "ABCDEFGHIJKLMNOP";
  const std::string digits = "0123456789ABCDEF";
  for (size_t i = 0; i < letters.size(); ++i) {
    cQuillardCommand c;
    c.SetHouseCode(letters.substr(i, 1));
    EXPECT_EQ(c.Address1, digits.substr(i, 1)) << letters[i];
    EXPECT_EQ(c.GetHouseCode(), letters.substr(i, 1)) << letters[i];
  }
  // Lower case is accepted. The stored "A" is the hex digit for 10, house K, and must not be taken
  // for house A.
  cQuillardCommand lower;
  lower.SetHouseCode("k");
  EXPECT_EQ(lower.Address1, "A");
}

// Whatever is not a single letter from A to P is ignored. "AB" is not taken by its first letter,
// and "1" is refused although it is a valid stored digit. The address starts as "7" so that a
// reset to a default would also fail.
TEST(PacketX10Address, OtherHouseTextLeavesTheAddressAlone) {
  for (const char* letter : {"Q", "Z", "@", "", "AB", "1"}) {
    cQuillardCommand c;
    c.Address1 = "7";
    c.SetHouseCode(letter);
    EXPECT_EQ(c.Address1, "7") << letter;
  }
}

TEST(PacketX10Address, UnitNumbersMapToHexDigitsAndBack) {
  struct Case {
    int unit;
    const char* stored;
    const char* read;
  };
  // The stored text is the unit less one, in hex. 17 is past the X10 range but is not refused: it
  // is stored as the two characters "10" and reads back as 17.
  for (const auto& c : {Case{1, "0", "1"}, Case{10, "9", "10"}, Case{16, "F", "16"}, Case{17, "10", "17"}}) {
    cQuillardCommand packet;
    packet.SetUnitCode(c.unit);
    EXPECT_EQ(packet.Address2, c.stored) << c.unit;
    EXPECT_EQ(packet.GetUnitCode(), c.read) << c.unit;
  }
}

// Empty text and the 0x80 byte both count as digit 0, so "A1" may mean that no address was set.
// Lower-case digits are read too: "f" is 15, house P, and "a" is 10, unit 11.
TEST(PacketX10Address, UnsetOrNonHexAddressesReadAsTheFirstHouseAndUnit) {
  cQuillardCommand c;
  EXPECT_EQ(c.GetHouseCode() + c.GetUnitCode(), "A1");
  c.GetRawCommand();  // stores the 0x80 bytes
  EXPECT_EQ(c.GetHouseCode() + c.GetUnitCode(), "A1");
  c.Address1 = "f";
  c.Address2 = "a";
  EXPECT_EQ(c.GetHouseCode() + c.GetUnitCode(), "P11");
}

// Taking one from the smallest int overflows in signed arithmetic, which C++ leaves undefined. The
// expected texts are those of 32-bit wrap-around: 0 - 1 gives FFFFFFFF and 0x80000000 - 1 gives
// 7FFFFFFF.
TEST(PacketX10Address, ExtremeUnitNumbersStayDefined) {
  cQuillardCommand c;
  c.SetUnitCode(0);
  EXPECT_EQ(c.Address2, "FFFFFFFF");
  c.SetUnitCode(std::numeric_limits<int>::min());
  EXPECT_EQ(c.Address2, "7FFFFFFF");
}

// ---------------------------------------------------------------------------
// Key/value form: writer

TEST(KeyValueWriter, WritesTheTwentyByteOnPacket) {
  cQuillardCommand c;
  c.SetMulti("mcmd", "ON");
  c.SetMulti("addr", "12");
  // An entry is a four-byte key, a two-byte value length and the value, here 8 bytes. Two of them
  // behind the four-byte head make 20.
  const std::string mcmd = Bytes({'m', 'c', 'm', 'd', 2, 0, 'O', 'N'});
  const std::string addr = Bytes({'a', 'd', 'd', 'r', 2, 0, '1', '2'});
  const std::string head = Bytes({'J', 20, 0, 128});
  // Either order of the entries passes, so nothing should depend on the order in which keys reach
  // the wire.
  EXPECT_THAT(c.GetRawCommand(), AnyOf(head + mcmd + addr, head + addr + mcmd));
  EXPECT_EQ(c.PacketLength, 20);
  EXPECT_TRUE(c.isMultiPacket);
  EXPECT_FALSE(c.Clipped);
}

TEST(KeyValueWriter, WritesLongValueLengthsLittleEndian) {
  cQuillardCommand c;
  c.SetMulti("DATA", std::string(300, 'v'));
  const std::string wire = c.GetRawCommand();
  ASSERT_EQ(wire.size(), 310u);
  // 310 is 256 + 54, hence 54, 1 in the head, and the value's 300 is 256 + 44, hence 44, 1.
  EXPECT_EQ(wire.substr(0, 10), Bytes({'J', 54, 1, 128, 'D', 'A', 'T', 'A', 44, 1}));
}

// Once a key has been set, the common fields are left out of the wire altogether, without an
// error.
TEST(KeyValueWriter, KeysWinOverCommonFields) {
  cQuillardCommand c;
  c.Command = "2";
  c.Address1 = "0";
  c.SetMulti("mcmd", "ON");
  EXPECT_EQ(c.GetRawCommand(), Bytes({'J', 12, 0, 128, 'm', 'c', 'm', 'd', 2, 0, 'O', 'N'}));
}

// The key table decides the form, not the isMultiPacket mark: with the mark set by hand but no
// table, the common form is written. GetRawMultipacket() falls back in the same way.
TEST(KeyValueWriter, WithoutAKeyTableWritesTheCommonForm) {
  const std::string newPacket = Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', 0x80, 0x80, 0, 0, 0, ' ', ' ', 13});
  cQuillardCommand marked;
  marked.isMultiPacket = true;
  EXPECT_EQ(marked.GetRawCommand(), newPacket);
  cQuillardCommand plain;
  EXPECT_EQ(plain.GetRawMultipacket(), newPacket);
}

// Short keys get blanks in front and long ones keep their last four bytes. Lookups shorten the key
// they are given by the same rule, so "zzcdef" finds "cdef". Two long keys with the same ending
// therefore share one entry.
TEST(KeyValueWriter, BringsKeysToFourBytes) {
  cQuillardCommand c;
  c.SetMulti("ab", "x");
  c.SetMulti("abcdef", "y");
  EXPECT_THAT(c.GetKeys(), ElementsAre("  ab", "cdef"));
  EXPECT_EQ(c.GetMulti("ab"), "x");
  EXPECT_TRUE(c.HasKey("ab"));
  EXPECT_EQ(c.GetMulti("cdef"), "y");
  EXPECT_EQ(c.GetMulti("zzcdef"), "y");
  EXPECT_EQ(c.GetMulti("abcd"), "");
  EXPECT_THAT(c.GetRawCommand(), AnyOf(Bytes({'J', 18, 0, 128, ' ', ' ', 'a', 'b', 1, 0, 'x', 'c', 'd', 'e', 'f', 1, 0, 'y'}),
                                       Bytes({'J', 18, 0, 128, 'c', 'd', 'e', 'f', 1, 0, 'y', ' ', ' ', 'a', 'b', 1, 0, 'x'})));
}

TEST(KeyValueWriter, LaterValueOfAKeyReplacesTheEarlier) {
  cQuillardCommand c;
  c.SetMulti("Valu", "1");
  c.SetMulti("Valu", "2");
  EXPECT_EQ(c.GetMulti("Valu"), "2");
  EXPECT_EQ(c.GetKeys().size(), 1u);
}

// 65535 is the largest number the two length bytes hold. The cut falls on the long value while
// "mcmd" stays whole.
TEST(KeyValueWriter, ClipsAtTheLengthFieldLimitKeepingEveryKey) {
  cQuillardCommand c;
  c.SetMulti("mcmd", "WrtL");
  c.SetMulti("DATA", std::string(70000, 'd'));
  const std::string wire = c.GetRawCommand();
  ASSERT_EQ(wire.size(), 65535u);
  EXPECT_EQ(wire.substr(1, 2), Bytes({0xFF, 0xFF}));
  EXPECT_TRUE(c.Clipped);

  const auto back = ReadMulti(wire);
  // The length in front of the cut value has to be the shortened one; with the old length the
  // reader would find the entry incomplete and drop it.
  EXPECT_FALSE(back.TruncatedEntry);
  EXPECT_EQ(back.GetMulti("mcmd"), "WrtL");
  EXPECT_EQ(back.GetMulti("DATA"), std::string(65535 - 4 - 10 - 6, 'd'));
}

TEST(KeyValueWriter, CutsSeveralLongValuesAlikeAndLeavesShortOnesWhole) {
  cQuillardCommand c;
  c.SetMulti("mcmd", "WrtL");
  c.SetMulti("DATA", std::string(70000, 'd'));
  c.SetMulti("xtra", std::string(40000, 'x'));
  const std::string wire = c.GetRawCommand();
  // 65535 less the head, three entry heads and "WrtL" leaves 65509 bytes for
  // the two long values.
  const size_t cap = 65509 / 2;
  // 65509 is odd, so each value gets 32754 bytes, the spare byte goes unused and the packet is
  // 65534 long.
  ASSERT_EQ(wire.size(), 4 + 3 * 6 + 4 + 2 * cap);
  // The bytes are made unsigned before they are joined, since a negative char would spread its
  // sign over the upper bits.
  const size_t lengthField = static_cast<unsigned char>(wire[1]) | static_cast<unsigned char>(wire[2]) << 8;
  EXPECT_EQ(lengthField, wire.size());
  EXPECT_TRUE(c.Clipped);

  const auto back = ReadMulti(wire);
  EXPECT_EQ(back.GetMulti("mcmd"), "WrtL");
  EXPECT_EQ(back.GetMulti("DATA"), std::string(cap, 'd'));
  EXPECT_EQ(back.GetMulti("xtra"), std::string(cap, 'x'));
}

TEST(KeyValueWriter, ClipsOnlyWhatPassesTheLimit) {
  struct Case {
    size_t valueBytes;
    size_t written;
    bool clipped;
  };
  // The head and the entry head take 10 bytes, which leaves 65525 for one value. 65536 is tried
  // because its low 16 bits are 0, so a length reduced before the cut would come out as empty.
  for (const auto& c : {Case{65525, 65525, false}, Case{65526, 65525, true}, Case{65536, 65525, true}}) {
    cQuillardCommand packet;
    packet.SetMulti("DATA", std::string(c.valueBytes, 'd'));
    const std::string wire = packet.GetRawCommand();
    EXPECT_EQ(wire.size(), 10 + c.written) << c.valueBytes;
    EXPECT_EQ(packet.Clipped, c.clipped) << c.valueBytes;
    EXPECT_EQ(ReadMulti(wire).GetMulti("DATA").size(), c.written) << c.valueBytes;
  }
}

TEST(KeyValueWriter, DropsTrailingEntriesWhenEvenTheKeysDoNotFit) {
  cQuillardCommand c;
  // The number is spread over the two middle bytes, so all 11000 keys differ and are already four
  // bytes long. With empty values an entry takes 6 bytes, 66000 in all, and there is no value left
  // to shorten.
  for (int i = 0; i < 11000; ++i) c.SetMulti(std::string{'k', static_cast<char>(i >> 8), static_cast<char>(i & 0xFF), 'k'}, "");
  const std::string wire = c.GetRawCommand();
  // 65531 / 6 is 10921 in whole entries, so 79 are dropped and the packet has 65530 bytes. An
  // entry is written whole or not at all.
  const size_t fitting = (65535 - 4) / 6;
  EXPECT_EQ(wire.size(), 4 + fitting * 6);
  const size_t lengthField = static_cast<unsigned char>(wire[1]) | static_cast<unsigned char>(wire[2]) << 8;
  EXPECT_EQ(lengthField, wire.size());
  EXPECT_TRUE(c.Clipped);
  EXPECT_EQ(ReadMulti(wire).GetKeys().size(), fitting);
}

// ---------------------------------------------------------------------------
// Key/value form: reader

TEST(KeyValueReader, ReadsTheOnPacketInBothByteOrders) {
  struct Case {
    int flags;
    std::string lengthBytes;
    bool littleEndian;
  };
  // Bit 128 of the flag byte selects the order of the value lengths, least significant byte first
  // when set. 0x81 shows that another bit beside it does not matter.
  for (const auto& c : {Case{128, Bytes({2, 0}), true}, Case{0, Bytes({0, 2}), false}, Case{0x81, Bytes({2, 0}), true}}) {
    const std::string wire = Bytes({'J', 20, 0, c.flags}) + "mcmd" + c.lengthBytes + "ON" + "addr" + c.lengthBytes + "12";
    cQuillardCommand packet;
    EXPECT_TRUE(packet.initFromMultiPacket(wire));
    EXPECT_TRUE(packet.isMultiPacket) << c.flags;
    EXPECT_EQ(packet.MultiFlags, c.flags);
    EXPECT_EQ(packet.LittleEndian, c.littleEndian) << c.flags;
    EXPECT_EQ(packet.GetMulti("mcmd"), "ON") << c.flags;
    EXPECT_EQ(packet.GetMulti("addr"), "12") << c.flags;
    // The flag byte goes to MultiFlags and leaves the common form's Flags and Booleans alone,
    // although both use bit 128.
    EXPECT_EQ(packet.Flags, 0);
    EXPECT_FALSE(packet.fCCM);
    EXPECT_EQ(packet.RawCommonCommand, wire);
    EXPECT_FALSE(packet.TruncatedEntry);
  }
}

// The blanks are part of the key on the wire and in GetKeys(), but a lookup by the short name
// finds it.
TEST(KeyValueReader, FindsShortKeysSentWithLeadingBlanks) {
  const auto c = ReadMulti(Bytes({'J', 11, 0, 128, ' ', ' ', 'a', 'b', 1, 0, 'x'}));
  EXPECT_EQ(c.GetMulti("ab"), "x");
  EXPECT_TRUE(c.HasKey("ab"));
  EXPECT_FALSE(c.HasKey("abab"));
  EXPECT_THAT(c.GetKeys(), ElementsAre("  ab"));
}

// A packet without entries still has a table, unlike a common packet, whose MultiDict has no
// value.
TEST(KeyValueReader, EmptyPacketHasAnEmptyTable) {
  const auto c = ReadMulti(Bytes({'J', 4, 0, 128}));
  EXPECT_TRUE(c.isMultiPacket);
  ASSERT_TRUE(c.MultiDict.has_value());
  EXPECT_THAT(c.GetKeys(), IsEmpty());
  EXPECT_EQ(c.GetMulti("mcmd"), "");
}

TEST(KeyValueReader, KeyGivenTwiceKeepsTheSecondValue) {
  const auto c = ReadMulti(Bytes({'J', 22, 0, 128}) + "Valu" + Bytes({2, 0}) + "10" + "Valu" + Bytes({2, 0}) + "20");
  EXPECT_EQ(c.GetMulti("Valu"), "20");
  EXPECT_EQ(c.GetKeys().size(), 1u);
}

TEST(KeyValueReader, StopsAtAnEntryCutShortAndKeepsTheOnesBefore) {
  const std::string complete = Bytes({'J', 12, 0, 128}) + "mcmd" + Bytes({2, 0}) + "ON";
  struct Case {
    const char* name;
    std::string tail;
  };
  // Each tail stops at a different point of an entry. The head still says 12 bytes, yet the tail
  // is noticed, because the reader goes by the bytes it was given. A length of 65535 must be held
  // against the two bytes left.
  const Case cases[] = {
      {"partial key", "add"},
      {"key without length", "addr"},
      {"partial length", "addr" + Bytes({5})},
      {"fewer value bytes than the length", "addr" + Bytes({5, 0}) + "12"},
      {"length near the 16-bit maximum", "addr" + Bytes({0xFF, 0xFF}) + "12"},
  };
  for (const auto& c : cases) {
    const auto packet = ReadMulti(complete + c.tail);
    // The incomplete entry is left out entirely rather than stored with part of its value.
    EXPECT_THAT(packet.GetKeys(), ElementsAre("mcmd")) << c.name;
    EXPECT_EQ(packet.GetMulti("mcmd"), "ON") << c.name;
    EXPECT_TRUE(packet.TruncatedEntry) << c.name;
  }
  EXPECT_FALSE(ReadMulti(complete).TruncatedEntry);
}

// Unlike the common reader, which refuses an empty packet, this one returns true. Its result
// therefore does not tell whether the packet held anything.
TEST(KeyValueReader, PacketsShorterThanTheirHeadReadAsEmpty) {
  for (const std::string& wire : {std::string(), std::string("J"), Bytes({'J', 3, 0})}) {
    cQuillardCommand c;
    EXPECT_TRUE(c.initFromMultiPacket(wire));
    EXPECT_EQ(c.MultiFlags, 0);
    EXPECT_THAT(c.GetKeys(), IsEmpty());
  }
}

// Lookups on a common packet give empty results instead of failing. GetMulti() returns "" for a
// missing key and for an empty value alike; HasKey() tells the two apart.
TEST(KeyValueLookups, WithoutAKeyTableFindNothing) {
  const auto c = Read(Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', '2', '0', '4', 0, 0, 0, ' ', 13}));
  EXPECT_FALSE(c.MultiDict.has_value());
  EXPECT_EQ(c.GetMulti("mcmd"), "");
  EXPECT_FALSE(c.HasKey("mcmd"));
  EXPECT_THAT(c.GetKeys(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Acknowledgement

TEST(PacketAcknowledgement, EchoesThePacketIdAndNothingElse) {
  cQuillardCommand command;
  command.SetMulti("mcmd", "ON");
  command.SetMulti("addr", "12");
  command.SetMulti("PkID", "abc");
  const auto ack = command.MakeAck();
  EXPECT_TRUE(ack.isMultiPacket);
  // "addr" must not be copied: the acknowledgement is a new packet with two keys, not an edited
  // copy of the command.
  EXPECT_THAT(ack.GetKeys(), ::testing::UnorderedElementsAre("mcmd", "PkID"));
  EXPECT_EQ(ack.GetMulti("mcmd"), "ACK");
  EXPECT_EQ(ack.GetMulti("PkID"), "abc");
}

// The key is present even without a value to echo, so a receiver can rely on finding it. This
// holds for a command in the common form, which has no key table at all.
TEST(PacketAcknowledgement, HasAnEmptyPacketIdWhenTheCommandHadNone) {
  cQuillardCommand keyValue;
  keyValue.SetMulti("mcmd", "OFF");
  const auto common = Read(Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', '2', '0', '4', 0, 0, 0, ' ', 13}));
  const cQuillardCommand* commands[] = {&keyValue, &common};
  for (const auto* command : commands) {
    const auto ack = command->MakeAck();
    EXPECT_TRUE(ack.HasKey("PkID"));
    EXPECT_EQ(ack.GetMulti("PkID"), "");
    EXPECT_EQ(ack.GetMulti("mcmd"), "ACK");
  }
}

TEST(PacketAcknowledgement, WireFormIsTwentyOneBytes) {
  const auto command = ReadMulti(Bytes({'J', 14, 0, 128}) + "PkID" + Bytes({2, 0}) + "17");
  // Not const, because GetRawCommand() stores the length it writes in the packet. 4 + 9 + 8 bytes
  // make the 21.
  auto ack = command.MakeAck();
  const std::string mcmd = "mcmd" + Bytes({3, 0}) + "ACK";
  const std::string pkid = "PkID" + Bytes({2, 0}) + "17";
  const std::string head = Bytes({'J', 21, 0, 128});
  EXPECT_THAT(ack.GetRawCommand(), AnyOf(head + mcmd + pkid, head + pkid + mcmd));
}

// ---------------------------------------------------------------------------
// Program dialects

TEST(PacketDialect, StandardReaderFollowsTheFlagsOnBigEndianLengthBytes) {
  // The same bytes read by every other program: the length 0, 2 read
  // little-endian is 512, more than the packet holds.
  const auto c = ReadMulti(Bytes({'j', 12, 0, 128, 'm', 'c', 'm', 'd', 0, 2, 'O', 'N'}));
  EXPECT_THAT(c.GetKeys(), IsEmpty());
  EXPECT_TRUE(c.TruncatedEntry);
}

TEST(PacketDialect, WithoutTheMeasurementTailAZPacketCarriesLevelAndParameters) {
  // The guard needs a name: an unnamed one would be destroyed at the end of this statement, before
  // the packet is written.
  ScopedDialect withoutTail({.writesMeasurementTail = false});
  cQuillardCommand c;
  c.Command = "Z";
  c.DoubleMeasurement = 1.0;
  c.level = 1;
  c.param1 = 2;
  c.param2 = 3;
  EXPECT_EQ(c.GetRawCommand(), Bytes({'X', 16, 'a', 64, 'L', 'X', 0, '0', 'Z', 0x80, 0x80, 1, 2, 3, ' ', 13}));
}

TEST(PacketDialect, DefaultIsTheStandardForm) {
  const PacketDialect standard;
  // Reads the shared dialect, so it also relies on every earlier test in the process having
  // restored it.
  EXPECT_EQ(CurrentPacketDialect().keyValueHeader, 'J');
  EXPECT_EQ(standard.keyValueHeader, 'J');
  EXPECT_TRUE(standard.writesMeasurementTail);
}

// ---------------------------------------------------------------------------
// Construction

TEST(PacketConstruction, NewPacketIsEmptyAndStamped) {
  // The clock is read on both sides of the construction, and the bounds include equality because
  // it may not advance in between.
  const auto before = std::chrono::system_clock::now();
  const cQuillardCommand c;
  const auto after = std::chrono::system_clock::now();
  EXPECT_GE(c.TimeStamp, before);
  EXPECT_LE(c.TimeStamp, after);
  // The constructor sets no wire defaults: "X" and 64 appear when the packet is first written.
  EXPECT_EQ(c.Header, "");
  EXPECT_EQ(c.TransactionID, 0);
  EXPECT_FALSE(c.isMultiPacket);
  EXPECT_FALSE(c.MultiDict.has_value());
  EXPECT_FALSE(c.Clipped);
}

}  // namespace
