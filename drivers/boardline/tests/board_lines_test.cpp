/*
 * Table tests for the two directions of the board's text protocol, with no port, host or board
 * involved. ReadBoardLine splits a line from the board into address and value and says what the
 * value means; LineForHostCommand turns a host command into the line to send, or says why there is
 * none. ReadsAsNumber is tested by itself for the number syntax. The tests share no state, and the
 * order of the rows in a table does not matter.
 */
#include "drivers/boardline/board_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace boardline {
namespace {

using namespace std::string_literals;

// Letter case is ignored when "on" and "off" are recognised, yet the value keeps the board's
// spelling. A second "=" ends the value and the rest is dropped. Line feeds go before the split:
// "a=on\nb=off" is read as "a=onb=off", giving address "a" and value "onb". Without any "=" the
// whole text is the address.
TEST(ReadBoardLine, ValuesAreClassifiedOnOffNumberOrText) {
  struct Case {
    std::string line;
    LineMeaning meaning;
    std::string address;
    std::string value;
  };
  // The literals are cut after \xbc because a hex escape would otherwise take the "c" of "che" as
  // one more digit. The s suffix keeps a zero byte, where a plain literal would end.
  const Case cases[] = {
      {"lamp=on", LineMeaning::On, "lamp", "on"},
      {"lamp=ON", LineMeaning::On, "lamp", "ON"},
      {"lamp=On", LineMeaning::On, "lamp", "On"},
      {"lamp=oFF", LineMeaning::Off, "lamp", "oFF"},
      {"temp=21.5", LineMeaning::Value, "temp", "21.5"},
      {"temp=-3", LineMeaning::Value, "temp", "-3"},
      {"door=open", LineMeaning::Description, "door", "open"},
      {"a=b=c", LineMeaning::Description, "a", "b"},
      {"a=5=c", LineMeaning::Value, "a", "5"},
      // Blanks belong to the text: this is a description, not ON.
      {"lamp = on", LineMeaning::Description, "lamp ", " on"},
      {"temp= 7", LineMeaning::Description, "temp", " 7"},
      // The address is free text, whatever bytes the sketch chose.
      {"k\xc3\xbc" "che licht=on", LineMeaning::On, "k\xc3\xbc" "che licht", "on"},
      {"\x01\xff=\xfe", LineMeaning::Description, "\x01\xff", "\xfe"},
      {"x=\0"s, LineMeaning::Description, "x", "\0"s},
      {"lamp=", LineMeaning::NoValue, "lamp", ""},
      {"hello world", LineMeaning::NoValue, "hello world", ""},
      {"=5", LineMeaning::NoAddress, "", "5"},
      {"=", LineMeaning::NoAddress, "", ""},
      {"", LineMeaning::Empty, "", ""},
      // Line feeds anywhere are ignored.
      {"\nlamp=on\n", LineMeaning::On, "lamp", "on"},
      {"a=on\nb=off", LineMeaning::Description, "a", "onb"},
      {"\n", LineMeaning::Empty, "", ""},
  };
  for (const auto& c : cases) {
    const BoardLine read = ReadBoardLine(c.line);
    EXPECT_EQ(read.meaning, c.meaning) << c.line;
    EXPECT_EQ(read.address, c.address) << c.line;
    EXPECT_EQ(read.value, c.value) << c.line;
  }
}

// At least one digit must stand beside the point, so "5." and ".5" pass but "." fails, and an
// exponent needs a digit of its own. Blanks, hex and "inf", which strtod would take, are not
// numbers here.
TEST(ReadsAsNumber, SignDigitsPointAndExponent) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"0", true},     {"21.5", true},  {"-3", true},   {"+4", true},   {".5", true},    {"5.", true},
      {"-0.25", true}, {"1e3", true},   {"2.5E-2", true}, {"-", false},   {"+", false},    {".", false},
      {"-.", false},   {"1e", false},   {"e3", false},  {"1.2.3", false}, {" 7", false},  {"7 ", false},
      {"12abc", false}, {"0x1F", false}, {"&h1F", false}, {"inf", false}, {"", false},     {"1,5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadsAsNumber(c.text), c.number) << c.text;
}

// An unknown command is Unsupported even with an empty address, so the command is judged before
// the address. A value may hold "=", since only the first one ends the address.
TEST(LineForHostCommand, OnOffAndSetValueBecomeBoardLines) {
  struct Case {
    std::string mcmd;
    std::string address;
    std::string value;
    HostLineOutcome outcome;
    // Without the carriage return, which is not part of this result; empty for every refusal.
    std::string line;
  };
  const Case cases[] = {
      {"ON", "lamp", "", HostLineOutcome::Line, "lamp=on"},
      {"on", "lamp", "99", HostLineOutcome::Line, "lamp=on"},
      {"OFF", "Porch Light", "", HostLineOutcome::Line, "Porch Light=off"},
      {"SetValue", "dimmer", "50", HostLineOutcome::Line, "dimmer=50"},
      {"setvalue", "dimmer", "", HostLineOutcome::Line, "dimmer="},
      {"SetValue", "k\xc3\xbc" "che", "a=b", HostLineOutcome::Line, "k\xc3\xbc" "che=a=b"},
      {"blink", "lamp", "", HostLineOutcome::Unsupported, ""},
      {"", "lamp", "", HostLineOutcome::Unsupported, ""},
      {"SetDesc", "lamp", "x", HostLineOutcome::Unsupported, ""},
      // A line end would let the host's text start a second board line.
      {"SetValue", "dimmer", "5\rlamp=on", HostLineOutcome::HoldsLineEnd, ""},
      {"SetValue", "dimmer", "5\n", HostLineOutcome::HoldsLineEnd, ""},
      {"ON", "lamp\r", "", HostLineOutcome::HoldsLineEnd, ""},
      {"OFF", "a\nb", "", HostLineOutcome::HoldsLineEnd, ""},
      // The board reads the address up to the first "=": an address holding
      // one names another unit, and an empty one names none.
      {"ON", "a=b", "", HostLineOutcome::BadAddress, ""},
      {"SetValue", "=", "5", HostLineOutcome::BadAddress, ""},
      {"OFF", "", "", HostLineOutcome::BadAddress, ""},
      {"SetValue", "", "5", HostLineOutcome::BadAddress, ""},
      {"blink", "", "", HostLineOutcome::Unsupported, ""},
      // The value is not read for ON and OFF, so it cannot reach the board.
      {"ON", "lamp", "x\ry", HostLineOutcome::Line, "lamp=on"},
  };
  for (const auto& c : cases) {
    const HostLine line = LineForHostCommand(c.mcmd, c.address, c.value);
    EXPECT_EQ(line.outcome, c.outcome) << c.mcmd << " " << c.address;
    EXPECT_EQ(line.line, c.line) << c.mcmd << " " << c.address;
  }
}

}  // namespace
}  // namespace boardline
