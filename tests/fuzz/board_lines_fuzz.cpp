// Feeds arbitrary bytes to the board driver's line protocol: the input is
// cut into reads at the bytes 0xFF, framed into lines and each line read;
// every line is also used as a host command's address and value. No line
// may hold a line end, the reader may hold no more than the longest line,
// no line for the board may carry a line end of the host's, and a line goes
// to the board only for an address the board reads back as itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/boardline/board_lines.h"
#include "runtime/line_reader.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool HoldsLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

void Check(const std::string& line) {
  const boardline::BoardLine read = boardline::ReadBoardLine(line);
  Require(!HoldsLineEnd(read.address) && !HoldsLineEnd(read.value));
  Require(read.value.find('=') == std::string::npos);
  Require(read.address.find('=') == std::string::npos);
  Require((read.meaning == boardline::LineMeaning::NoAddress) == (read.address.empty() && read.meaning != boardline::LineMeaning::Empty));
  for (const char* mcmd : {"ON", "OFF", "SetValue"}) {
    const boardline::HostLine out = boardline::LineForHostCommand(mcmd, line, line);
    Require(!HoldsLineEnd(out.line));
    const bool addressTheBoardReads = !line.empty() && line.find('=') == std::string::npos;
    Require((out.outcome == boardline::HostLineOutcome::Line) == (!HoldsLineEnd(line) && addressTheBoardReads));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  rt::LineReader framer(rt::kCarriageReturnLines);
  size_t start = 0;
  while (start <= input.size()) {
    const size_t cut = input.find('\xff', start);
    const std::string_view chunk = input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    for (const auto& line : framer.Add(chunk)) Check(line);
    Require(framer.Pending().size() <= rt::kCarriageReturnLines.longestLine);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  Check(framer.Pending());
  return 0;
}
