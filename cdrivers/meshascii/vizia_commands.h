// The command lines the Vizia interface takes from the driver: one line per
// host command for a node, and the poll. Every line ends with a carriage
// return; numbers are decimal without leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Z-Wave node ids run from 1 to 232; a host packet naming another node is
// refused before anything reaches the interface.
inline constexpr int kFirstNode = 1;
inline constexpr int kLastNode = 232;

// Host command codes (byte 8) the interface understands.
inline constexpr std::uint8_t kCommandOn = '2';
inline constexpr std::uint8_t kCommandOff = '3';
inline constexpr std::uint8_t kCommandLevel = 'A';
inline constexpr std::uint8_t kCommandStatus = 'F';

// The poll sent after a silent period: a status request without a node.
inline constexpr std::string_view kPollLine = ">?N\r";

struct CommandLine {
  enum class Outcome {
    kLine,            // `line` is ready to be written
    kUnknownCommand,  // the host command has no command line
    kNodeOutOfRange,  // the node is not a Z-Wave node id
  };
  Outcome outcome = Outcome::kLine;
  std::string line;
};

// ">N5,ON", ">N5,OFF", ">N5,L40" or ">?N5", each with a carriage return, for
// host command `command` on node `node` (byte 10) with level `level`
// (byte 11, used by the level command only).
CommandLine BuildCommandLine(std::uint8_t command, std::uint8_t node, std::uint8_t level);
