// Feeds arbitrary bytes from the Vizia interface through the line reader and
// reads every line as a status line.
//
// Every line must end with its line feed and hold at most 80 bytes; a line
// read as a status must carry a node from 1 to 128 and a level from 0 to
// 255 written as three digits where its form puts them (behind a level
// report's class and command in a ":" line), and its report must carry that
// node and a level of at most 100.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cdrivers/meshascii/level_report.h"
#include "cdrivers/meshascii/status_line.h"
#include "cdrivers/meshascii/vizia_lines.h"
#include "runtime/line_reader.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckStatus(std::string_view line, const StatusLine& status) {
  Require(status.node >= 1 && status.node <= kLastReportedNode);
  Require(status.level >= 0 && status.level <= 255);
  Require(line.size() >= 9 && line[1] == 'N');
  Require(Ascii3binary(line.substr(2, 3)) == status.node);
  const std::size_t levelAt = line[5] == 'L' ? 6 : 14;
  Require(line[5] == 'L' || line[5] == ':');
  if (line[5] == ':') {
    // Only a report of the basic, binary switch or multilevel switch class.
    const int commandClass = Ascii3binary(line.substr(6, 3));
    Require(commandClass == 32 || commandClass == 37 || commandClass == 38);
    Require(line[9] == ',' && Ascii3binary(line.substr(10, 3)) == 3 && line[13] == ',');
  }
  Require(line.size() >= levelAt + 3);
  Require(Ascii3binary(line.substr(levelAt, 3)) == status.level);
  const auto report = BuildLevelReport(status.node, status.level, 0);
  Require(report[9] == status.node && report[11] <= 100);
  Require((report[8] == 'D') == (status.level > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::LineReader reader(kViziaLines);
  for (std::size_t i = 0; i < size; ++i) {
    if (reader.AddByte(static_cast<char>(data[i])) != rt::LineReader::Step::kLine) continue;
    const std::string_view line = reader.Line();
    Require(!line.empty() && line.size() <= kLongestLine && line.back() == '\n');
    const StatusLine status = ParseStatusLine(line);
    if (status.verdict == StatusLine::Verdict::kStatus) CheckStatus(line, status);
  }
  return 0;
}
