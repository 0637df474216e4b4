#include "drivers/shadeline/command_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shadeline {
namespace {

TEST(CommandFor, TwoCharactersFromEachEndOfTheAddressThenTheLetter) {
  struct Case {
    std::string mcmd;
    std::string address;
    std::string command;
  };
  const Case cases[] = {
      {"ON", "A1", "A1A1U"},
      {"OFF", "12345", "1245D"},
      {"Stop", "ABC", "ABBCS"},
      {"on", "0704", "0704U"},
      {"STOP", "0704", "0704S"},
      {"off", "Z", "ZZD"},
      {"ON", "", "U"},
      {"Off", "Living room 2", "Li 2D"},
      // Whole characters from each end, never half of one.
      {"ON", "\xc3\xa9t\xc3\xa9 4", "\xc3\xa9t 4U"},
      {"OFF", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac" "D"},
      {"Stop", "a\xf0\x9f\x98\x80" "bc\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80" "c\xf0\x9f\x98\x80S"},
      {"ON", "\xc3\xa9", "\xc3\xa9\xc3\xa9U"},
      // A byte that starts no character is a character of its own.
      {"ON", "\xff\xfe\xfd", "\xff\xfe\xfe\xfdU"},
  };
  for (const auto& c : cases) {
    const CommandString got = CommandFor(c.mcmd, c.address);
    EXPECT_EQ(got.outcome, CommandOutcome::Command) << c.mcmd << " " << c.address;
    EXPECT_EQ(got.text, c.command) << c.mcmd << " " << c.address;
  }
}

TEST(CommandFor, OtherCommandsAndAddressesHoldingALineEndGiveNoString) {
  struct Case {
    std::string mcmd;
    std::string address;
    CommandOutcome outcome;
  };
  const Case cases[] = {
      {"SetValue", "A1", CommandOutcome::Unsupported},
      {"", "A1", CommandOutcome::Unsupported},
      {"UP", "A1", CommandOutcome::Unsupported},
      {"ON ", "A1", CommandOutcome::Unsupported},
      // The line end would reach the interface whichever end it stands at,
      // and in the middle it shows the address is not the host's own.
      {"ON", "A1\r", CommandOutcome::HoldsLineEnd},
      {"OFF", "\nA1", CommandOutcome::HoldsLineEnd},
      {"Stop", "12\r\n9034", CommandOutcome::HoldsLineEnd},
  };
  for (const auto& c : cases) {
    const CommandString got = CommandFor(c.mcmd, c.address);
    EXPECT_EQ(got.outcome, c.outcome) << c.mcmd << " " << c.address;
    EXPECT_EQ(got.text, "") << c.mcmd << " " << c.address;
  }
}

TEST(Characters, UTF8SequencesStayWholeAndStrayBytesStandAlone) {
  struct Case {
    std::string text;
    std::vector<std::string> characters;
  };
  const Case cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"\xc3\xa9" "a", {"\xc3\xa9", "a"}},
      {"\xe2\x82\xac", {"\xe2\x82\xac"}},
      {"\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80"}},
      // Cut short at the end, or broken by a byte that does not continue it.
      {"a\xe2\x82", {"a", "\xe2", "\x82"}},
      {"\xc3" "a", {"\xc3", "a"}},
      {"\x80\xbf", {"\x80", "\xbf"}},
  };
  for (const auto& c : cases) {
    const auto got = Characters(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.characters) << c.text;
  }
}

}  // namespace
}  // namespace shadeline
