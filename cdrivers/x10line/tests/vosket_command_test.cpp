// Host packets to the interface's five-byte commands, with the echo each one
// awaits, and the packets refused before anything is sent.
#include "cdrivers/x10line/vosket_command.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

// A host unit command: flags, function digit, house and unit digits, level.
HostPacket Command(std::uint8_t flags, char function, char house, char unit, std::uint8_t level = 0) {
  return UnitPacket(UnitFields(function, house, unit, flags, level));
}

// Flattens a plan to text and echo length pairs, so one comparison checks the number of commands,
// their order, their bytes and the echo awaited for each.
std::vector<std::pair<std::string, int>> Sent(const VosketSendPlan& plan) {
  std::vector<std::pair<std::string, int>> sent;
  for (const auto& command : plan.commands) sent.emplace_back(AsText(command.bytes), command.responseBytes);
  return sent;
}

// The characters come from the code tables: off P16 has house digit F, sent as L, and unit digit
// F, sent as X, then G for off and the count, which gives cLXGA.
TEST(VosketCommandTest, CommandsInTheInterfacesCharacterForm) {
  const struct {
    const char* name;
    HostPacket packet;
    // The last character is 0x40 plus the step count, and each step echoes five bytes: five steps
    // end in E (0x45) and await 25. Expected texts with a zero byte need the explicit length 5,
    // because a plain literal would end at that byte.
    std::vector<std::pair<std::string, int>> sent;
  } cases[] = {
      // A command goes out once: count 0x41, one echo.
      {"on A1", Command(0, '2', '0', '0'), {{"cFLEA", 5}}},
      {"off P16", Command(0, '3', 'F', 'F'), {{"cLXGA", 5}}},
      {"status request C10", Command(0, 'F', '2', '9'), {{"cB^_A", 5}}},
      // Without a unit the function takes the unit's place: 63 46 41 00 41.
      {"all units off A", Command(0, '0', '0', '0'), {{std::string("cFA\0A", 5), 5}}},
      {"all units off B, unit not sent", Command(0, '0', '1', '7'), {{std::string("cNA\0A", 5), 5}}},
      {"all lights off D", Command(0, '6', '3', '0'), {{std::string("cJM\0A", 5), 5}}},
      {"address only C3", Command(kFlagAddressOnly, '0', '2', '2'), {{std::string("cBD\0A", 5), 5}}},
      {"dim A1 five steps", Command(0, '4', '0', '0', 5), {{"cFLIE", 25}}},
      {"bright fifteen steps", Command(0, '5', '0', '0', 15), {{"cFLKO", 75}}},
      {"dim steps above five bits ignored", Command(0, '4', '0', '0', 0x25), {{"cFLIE", 25}}},
      {"dim no steps", Command(0, '4', '0', '0', 0), {{"cFLI@", 0}}},
  };
  for (const auto& c : cases) {
    const VosketSendPlan plan = PlanVosketSend(c.packet);
    EXPECT_EQ(plan.refusal, 0) << c.name;
    EXPECT_EQ(Sent(plan), c.sent) << c.name;
  }
}

// One command carries at most 15 steps, so 31 goes out as 15, 15 and 1. The 30 case checks that an
// exact multiple leaves no empty command at the end, and 31 is the most that five bits can hold.
TEST(VosketCommandTest, LongDimIsSplitSoThatNoStepIsLost) {
  const struct {
    int steps;
    std::vector<std::pair<std::string, int>> sent;
  } cases[] = {
      {16, {{"cFLIO", 75}, {"cFLIA", 5}}},
      {20, {{"cFLIO", 75}, {"cFLIE", 25}}},
      {30, {{"cFLIO", 75}, {"cFLIO", 75}}},
      {31, {{"cFLIO", 75}, {"cFLIO", 75}, {"cFLIA", 5}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sent(PlanVosketSend(Command(0, '4', '0', '0', static_cast<std::uint8_t>(c.steps)))), c.sent) << c.steps;
  }
}

// A refused packet must leave the command list empty, so that a caller has nothing to send. The
// address-only case shows that its unit digit is still checked, although its function digit is
// not.
TEST(VosketCommandTest, DigitsOutsideTheTablesAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* name;
    HostPacket packet;
    int refusal;
  } cases[] = {
      {"no address at all", Command(0, '2', 0, 0), kVosketBadAddress},
      {"house G", Command(0, '2', 'G', '0'), kVosketBadAddress},
      {"lower-case house", Command(0, '2', 'a', '0'), kVosketBadAddress},
      {"unit beyond F for on", Command(0, '2', '0', 'g'), kVosketBadAddress},
      {"unit of an address-only packet", Command(kFlagAddressOnly, '0', '0', 0x80), kVosketBadAddress},
      {"function colon", Command(0, ':', '0', '0'), kVosketBadFunction},
      {"function G", Command(0, 'G', '0', '0'), kVosketBadFunction},
  };
  for (const auto& c : cases) {
    const VosketSendPlan plan = PlanVosketSend(c.packet);
    EXPECT_EQ(plan.refusal, c.refusal) << c.name;
    EXPECT_NE(plan.refusalText, nullptr) << c.name;
    EXPECT_TRUE(plan.commands.empty()) << c.name;
  }
}

TEST(VosketCommandTest, DigitsThatAreNotSentAreNotChecked) {
  // All lights on names the house only; an address-only packet carries no
  // function.
  EXPECT_EQ(Sent(PlanVosketSend(Command(0, '1', '0', '#'))), (std::vector<std::pair<std::string, int>>{
                                                                  {std::string("cFC\0A", 5), 5}}));
  // The flag makes the difference here: without it, a function digit outside the table is refused
  // with kVosketBadFunction.
  EXPECT_EQ(PlanVosketSend(Command(kFlagAddressOnly, '#', '0', '0')).refusal, 0);
}

}  // namespace
