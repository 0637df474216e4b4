/*
 * Checks the readable texts that a host packet gives for its command, its error code, its log line
 * and its debug dump. Packets are built field by field or parsed from raw bytes, and the texts are
 * compared with literal strings, largely from tables. The six security codes are static strings
 * that take part in the command lookup, so a code left set by one test would change the answers in
 * another; the fixture that fills them empties them again.
 */
#include "hostlink/command_descriptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hostlink/quillard_command.h"
#include "runtime/text.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Leaves the other fields at their defaults. Flags has to be assigned before ParseFlags, which
// takes no argument and works on the packet itself.
cQuillardCommand Packet(const std::string& header, int flags, const std::string& command) {
  cQuillardCommand c;
  c.Header = header;
  c.Flags = flags;
  c.ParseFlags();
  c.Command = command;
  return c;
}

constexpr int kCCM = 64;

// The same command reads differently by table: 2 is ON without flags, an unknown CCM code with
// flag 64, and an unknown Ninja command under header N.
TEST(CommandCodeDescription, PicksTheTableByHeaderThenCcmFlag) {
  struct Case {
    const char* header;
    int flags;
    std::string command;
    const char* expected;
  };
  // Unknown codes show their byte in hexadecimal without padding, so byte 5 gives 0x5 and Z gives
  // 0x5A. The last row needs the byte taken as unsigned, since a sign-extended char would not
  // print as FF.
  const Case cases[] = {
      // X10 functions, compared without regard to case
      {"", 0, "2", "ON"},
      {"Y", 0, "0", "All Units Off"},
      {"", 0, "a", "Preset Dim 0"},
      {"X", 0, "F", "Status Request"},
      {"", 0, "Z", "UNKNOWN COMMAND CODE: (Z) 0x5A"},
      {"", 0, "\x05", "UNKNOWN COMMAND CODE: (\x05) 0x5"},
      // an empty command meets the first (empty) security code
      {"", 0, "", "Safe Condition"},
      // commands for the driver itself
      {"", kCCM, "2", "Unknown CCM code"},
      {"", kCCM, "a", "Turn off monitor mode"},
      {"X", kCCM, "Q", "polite interface shutdown command"},
      {"X", kCCM, "p", "Ping"},
      {"X", kCCM, "X", "Send Raw Data"},
      {"X", kCCM, "L", "Set transmitter output amplitude"},
      {"", kCCM, "", "Unknown CCM code"},
      // the camera mount wins over the CCM flag
      {"N", 0, "2", "UNKNOWN Ninja command (32)"},
      {"N", kCCM, "A", "pan right"},
      {"n", 0, "`", "pan left"},
      {"N", 0, "b", "tilt up"},
      {"N", 0, "L", "center"},
      {"N", 0, "", "UNKNOWN Ninja command (0)"},
      {"N", 0, "\xFF", "UNKNOWN Ninja command (FF)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Packet(c.header, c.flags, c.command).GetCommandCodeDescription(), c.expected)
        << "header '" << c.header << "' flags " << c.flags << " command" << rt::Hexify(c.command);
  }
}

// Sets the six security codes for one test and empties them again.
class SecurityCodeDescriptions : public ::testing::Test {
 protected:
  // Writes through the pointers into the static strings, in the order of kCodes: alarm before safe
  // for the minimum, the same for the maximum, then motion and no motion.
  void Set(const std::array<const char*, 6>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) *kCodes[i] = codes[i];
  }
  // Runs after a failed test as well, so its codes never reach the next one.
  void TearDown() override {
    for (auto* code : kCodes) code->clear();
  }

 private:
  static constexpr std::array<std::string*, 6> kCodes = {
      &objCommandSupport::kCommSecurityMinAlarm, &objCommandSupport::kCommSecurityMinSafe,
      &objCommandSupport::kCommSecurityMaxAlarm, &objCommandSupport::kCommSecurityMaxSafe,
      &objCommandSupport::kCommSecurityMotion,   &objCommandSupport::kCommSecurityNoMotion,
  };
};

// Holds in whatever order the fixture's tests run, because each clears the codes when it ends.
TEST_F(SecurityCodeDescriptions, StartEmpty) {
  EXPECT_EQ(objCommandSupport::kCommSecurityMinAlarm, "");
  EXPECT_EQ(objCommandSupport::kCommSecurityMinSafe, "");
  EXPECT_EQ(objCommandSupport::kCommSecurityMaxAlarm, "");
  EXPECT_EQ(objCommandSupport::kCommSecurityMaxSafe, "");
  EXPECT_EQ(objCommandSupport::kCommSecurityMotion, "");
  EXPECT_EQ(objCommandSupport::kCommSecurityNoMotion, "");
}

// With all six codes filled, an empty command no longer matches an empty code and becomes unknown.
// The last row shows that the CCM flag keeps a packet away from the security codes.
TEST_F(SecurityCodeDescriptions, DescribeSensorEventsOnceSet) {
  Set({"G", "H", "I", "J", "K", "M"});
  struct Case {
    int flags;
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {0, "G", "Alarm Condition"},
      {0, "h", "Safe Condition"},
      {0, "I", "Alarm Condition"},
      {0, "J", "Safe Condition"},
      {0, "K", "MOTION"},
      {0, "M", "no motion"},
      {0, "", "UNKNOWN COMMAND CODE: () 0x0"},
      {kCCM, "K", "Unknown CCM code"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Packet("X", c.flags, c.command).GetCommandCodeDescription(), c.expected) << c.command;
  }
}

TEST_F(SecurityCodeDescriptions, FunctionCodesComeFirstThenTheSafeRows) {
  // A code that is also an X10 function keeps the function's name, and a
  // code given to both a safe and an alarm row reads as safe.
  Set({"S", "S", "", "", "2", ""});
  EXPECT_EQ(Packet("X", 0, "2").GetCommandCodeDescription(), "ON");
  // S is both the minimum alarm and the minimum safe code; the lower-case command also shows that
  // case is ignored here.
  EXPECT_EQ(Packet("X", 0, "s").GetCommandCodeDescription(), "Safe Condition");
}

// The hexadecimal number is the character's value, not the digit's: code 0 gives 0x30, and an
// empty code counts as 0x0.
TEST(ErrorCodeDescription, NamesInterfaceErrors) {
  struct Case {
    std::string code;
    const char* expected;
  };
  const Case cases[] = {
      {"1", "Powerline reception error"},
      {"4", "X10 collision detected during transmission"},
      {"6", "Lost transmission echoes from TW523"},
      {"9", "Power restored at controller"},
      {"0", "UNKNOWN ERROR CODE: (0) 0x30"},
      {"A", "UNKNOWN ERROR CODE: (A) 0x41"},
      {"", "UNKNOWN ERROR CODE: () 0x0"},
  };
  for (const auto& c : cases) {
    cQuillardCommand packet;
    packet.Code = c.code;
    EXPECT_EQ(packet.GetErrorCodeDescription(), c.expected) << c.code;
  }
}

TEST(PacketLogLine, NamesCommandAndAddress) {
  struct Case {
    int flags;
    const char* expected;
  };
  // Flag 2 puts "stacked" in front and flag 8 puts (W) at the end, so 10 gives both.
  const Case cases[] = {
      {0, "ON for address A5"},
      {2 | 8, "stacked ON for address A5 (W)"},
      {8, "ON for address A5 (W)"},
      {kCCM | 2, "stacked Unknown CCM code for address A5"},
  };
  for (const auto& c : cases) {
    auto packet = Packet("X", c.flags, "2");
    // Both address parts count from zero: 0 becomes the letter A and 4 becomes the number 5.
    packet.Address1 = "0";
    packet.Address2 = "4";
    EXPECT_EQ(packet.GetLogLine(), c.expected) << c.flags;
  }
}

TEST(PacketDebugString, NewPacketLayout) {
  const cQuillardCommand c;
  const auto lines = rt::Split(c.DebugString(), "\r");
  ASSERT_EQ(lines.size(), 13u);  // twelve lines, each ended by a carriage return
  EXPECT_THAT(lines[0], MatchesRegex("Packet Debug: [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}-[0-9]{2}-[0-9]{2}"));
  const std::string expected[] = {
      "       Header: UNKNOWN ()",
      "       Packet Length: 0 RealLength: 0",
      "       Version: ",
      "       Transaction ID: 0",
      "       InterfaceType: ",
      "       UnitClass: ",
      "       Code: ",
      "       Command: Safe Condition",
      "       Address: A1",
      "       Level: 0       DoTrans:0  CCM:0  AddressOnly:0  CommandOnly:0  Wireless:0  Pass:0",
      "       raw command:()",
      "",
  };
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 2;
}

TEST(PacketDebugString, ReceivedPacketShowsFieldsFlagsAndRawBytes) {
  // The second byte, 0x10, is the packet's length of 16, and 0xFC sets the six bits from 4 to 128,
  // one for each flag shown as 1. The literal is broken after some escapes because b and 1 are hex
  // digits and would be read into them.
  const std::string wire = std::string("X\x10" "b\x07" "PQ\xFC" "1D35\x09\x0A\x0B \r", 16);
  cQuillardCommand c;
  ASSERT_TRUE(c.InitFromCommonMessage(wire));
  const std::string text = c.DebugString();
  for (const char* line : {"Header: Development (X)", "Packet Length: 16 RealLength: 16", "Version: b",
                           "Transaction ID: 7", "InterfaceType: P", "UnitClass: Q", "Code: 1",
                           "Command: Toggle the Debug State", "Address: D6",
                           "Level: 9       DoTrans:1  CCM:1  AddressOnly:1  CommandOnly:1  Wireless:1  Pass:1"}) {
    // The carriage returns on both sides make the match a whole line, so "Code: 1" would not be
    // satisfied by "Code: 12".
    EXPECT_THAT(text, HasSubstr(std::string("\r       ") + line + "\r")) << line;
  }
  // The raw bytes end in a carriage return of their own, so one stands inside the parentheses and
  // another ends the line.
  EXPECT_THAT(text, EndsWith("\r       raw command:(" + wire + ")\r"));
}

TEST(PacketDebugString, NamesTheHeader) {
  struct Case {
    const char* header;
    const char* name;
  };
  const Case cases[] = {
      {"X", "Development (X)"},       {"y", "Development (Y)"}, {"L", "Direct log: (L)"},
      {"E", "pnx error: (E)"},        {"A", "shell echo of packet, ignored: ( A)"},
      {"M", "UNKNOWN (M)"},           {"N", "UNKNOWN (N)"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Packet(c.header, 0, "2").DebugString(), HasSubstr(std::string("\r       Header: ") + c.name + "\r"))
        << c.header;
  }
}

}  // namespace
