/*
 * Checks the text line built for each host command, and that a refused command comes with its
 * reason and an empty line.
 */
#include "cdrivers/meshascii/vizia_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = CommandLine::Outcome;

TEST(ViziaCommandsTest, OneLinePerHostCommand) {
  struct Case {
    std::uint8_t command;
    std::uint8_t node;
    std::uint8_t level;
    std::string line;
  };
  // On, off and query ignore the level, as 77 and 9 show. 'A' passes it on unscaled up to 255, and
  // node 232 is still accepted.
  const Case cases[] = {
      {'2', 5, 0, ">N5,ON\r"},
      {'3', 5, 77, ">N5,OFF\r"},
      {'A', 12, 40, ">N12,L40\r"},
      {'A', 200, 150, ">N200,L150\r"},
      {'A', 1, 0, ">N1,L0\r"},
      {'A', 232, 255, ">N232,L255\r"},
      {'F', 3, 9, ">?N3\r"},
  };
  for (const auto& c : cases) {
    const CommandLine built = BuildCommandLine(c.command, c.node, c.level);
    EXPECT_EQ(built.outcome, Outcome::kLine) << c.line;
    EXPECT_EQ(built.line, c.line);
  }
}

TEST(ViziaCommandsTest, RefusesOtherCommandsAndNodesOutsideZWave) {
  struct Case {
    std::uint8_t command;
    std::uint8_t node;
    Outcome outcome;
  };
  // Nodes 0 and 233 lie just outside the accepted range. Command letters are case-sensitive: 'f'
  // is unknown, 'F' is not.
  const Case cases[] = {
      {'0', 5, Outcome::kUnknownCommand},
      {'B', 5, Outcome::kUnknownCommand},
      {'f', 5, Outcome::kUnknownCommand},
      {'2', 0, Outcome::kNodeOutOfRange},
      {'3', 233, Outcome::kNodeOutOfRange},
      {'A', 255, Outcome::kNodeOutOfRange},
      {'F', 0, Outcome::kNodeOutOfRange},
  };
  for (const auto& c : cases) {
    const CommandLine built = BuildCommandLine(c.command, c.node, 10);
    EXPECT_EQ(built.outcome, c.outcome) << c.command << " node " << int(c.node);
    // The line stays empty on refusal, so no half-built text is left to send.
    EXPECT_EQ(built.line, "");
  }
}

}  // namespace
