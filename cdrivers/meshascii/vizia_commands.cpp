/*
 * Turns a host command code, node and level into the text line for the interface, or into an
 * outcome that says why there is none.
 */
#include "cdrivers/meshascii/vizia_commands.h"

CommandLine BuildCommandLine(std::uint8_t command, std::uint8_t node, std::uint8_t level) {
  CommandLine result;
  const std::string n = std::to_string(node);
  switch (command) {
    case kCommandOn: result.line = ">N" + n + ",ON\r"; break;
    case kCommandOff: result.line = ">N" + n + ",OFF\r"; break;
    case kCommandLevel: result.line = ">N" + n + ",L" + std::to_string(level) + "\r"; break;
    case kCommandStatus: result.line = ">?N" + n + "\r"; break;
    default:
      result.outcome = CommandLine::Outcome::kUnknownCommand;
      return result;
  }
  // Unknown commands have already returned, so that outcome wins over a bad node; nodes 0 and 233
  // end here with an empty line.
  if (node < kFirstNode || node > kLastNode) {
    result.outcome = CommandLine::Outcome::kNodeOutOfRange;
    result.line.clear();
  }
  return result;
}
