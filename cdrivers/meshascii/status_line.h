// The interface's status lines: a first character that is not looked at,
// "N", three digits of the node number, then either "L" and three digits of
// the level (characters 6 to 8, counted from 0), or ":" and a command the
// node sent: three digits each of its command class and command, then its
// values, all separated by commas ("<N004:049,005,001,009,075").
//
// A ":" line carries a level only when it is a report of the basic, binary
// switch or multilevel switch class (032, 037, 038, command 003); the level
// is then the value after the command (characters 14 to 16). Other ":"
// lines (sensor readings, scene buttons, a controller's basic set ...) are
// no level of the node.
//
// Lines are read strictly: nothing is read past the line, and a field that
// is not three digits, or a level above 255, makes the line unusable rather
// than a report for a made-up node or level.
#pragma once

#include <string>
#include <string_view>

// Node numbers the driver keeps levels for and reports.
inline constexpr int kLastReportedNode = 128;

// The value of three ASCII digits, or -1 when one of them is not a digit
// (or the text is shorter than three characters).
int Ascii3binary(std::string_view text);

struct StatusLine {
  enum class Verdict {
    kStatus,        // node and level are good
    kNotStatus,     // the second character is not "N"
    kTooShort,      // the line ends before the fields its type needs
    kBadNode,       // the node field is not three digits
    kUnknownType,   // character 5 is neither "L" nor ":"
    kNotLevel,      // a ":" line whose command is no level report
    kBadLevel,      // the level field is not three digits
    kLevelTooHigh,  // the level is above 255
    kNodeZero,      // node 0 is no node
    kNodeTooHigh,   // the node is above kLastReportedNode
  };
  Verdict verdict = Verdict::kNotStatus;
  int node = -1;
  int level = -1;
};

// Reads one line as received (its carriage return and line feed may still
// be on it).
StatusLine ParseStatusLine(std::string_view line);

// The line with its carriage return and line feed taken off and every
// character outside printable ASCII shown as "?", for log texts.
std::string PrintableLine(std::string_view line);
