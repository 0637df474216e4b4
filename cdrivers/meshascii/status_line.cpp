/*
 * Reads a node and its level out of one line from the interface. ParseStatusLine strips the line
 * end, reads the node, lets the type character choose where the level stands, and checks ranges
 * last. Each refusal has its own verdict and carries the numbers read up to that point, with -1
 * for those not reached. The positions are fixed, so every access is preceded by a length check.
 */
#include "cdrivers/meshascii/status_line.h"

namespace {

constexpr std::size_t kNodeAt = 2;
constexpr std::size_t kTypeAt = 5;
constexpr std::size_t kShortLevelAt = 6;
constexpr std::size_t kClassAt = 6;
constexpr std::size_t kCommandAt = 10;
constexpr std::size_t kLongLevelAt = 14;
constexpr std::size_t kFieldWidth = 3;
constexpr int kHighestLevel = 255;

constexpr int kClassBasic = 32;
constexpr int kClassSwitchBinary = 37;
constexpr int kClassSwitchMultilevel = 38;
constexpr int kCommandReport = 3;

// "ccc,nnn," from kClassAt on: a report of a class that carries a level.
bool IsLevelReport(std::string_view line) {
  // The length test makes both comma positions readable. The level's own digits are not covered
  // and are checked by the caller.
  if (line.size() < kLongLevelAt || line[kCommandAt - 1] != ',' || line[kLongLevelAt - 1] != ',') return false;
  const int commandClass = Ascii3binary(line.substr(kClassAt, kFieldWidth));
  const bool levelClass = commandClass == kClassBasic || commandClass == kClassSwitchBinary ||
                          commandClass == kClassSwitchMultilevel;
  return levelClass && Ascii3binary(line.substr(kCommandAt, kFieldWidth)) == kCommandReport;
}

std::string_view WithoutLineEnd(std::string_view line) {
  // The line feed must go first, or a carriage return before it would not be at the end.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

StatusLine Refused(StatusLine::Verdict verdict, int node = -1, int level = -1) {
  return StatusLine{verdict, node, level};
}

}  // namespace

// Reads exactly three digits, giving 0 to 999, or -1 for a short text or any other character. Text
// after the third digit is ignored.
int Ascii3binary(std::string_view text) {
  if (text.size() < kFieldWidth) return -1;
  int value = 0;
  for (std::size_t i = 0; i < kFieldWidth; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

StatusLine ParseStatusLine(std::string_view received) {
  const std::string_view line = WithoutLineEnd(received);
  if (line.size() < 2 || line[1] != 'N') return Refused(StatusLine::Verdict::kNotStatus);
  if (line.size() < kNodeAt + kFieldWidth) return Refused(StatusLine::Verdict::kTooShort);
  const int node = Ascii3binary(line.substr(kNodeAt, kFieldWidth));
  if (node < 0) return Refused(StatusLine::Verdict::kBadNode);
  if (line.size() <= kTypeAt) return Refused(StatusLine::Verdict::kTooShort, node);

  // With "<N005L099" the level is read at 6 and is 99. With "<N005:038,003,255" class 38 and
  // command 3 pass IsLevelReport, and the level at 14 is 255.
  std::size_t levelAt;
  switch (line[kTypeAt]) {
    case 'L': levelAt = kShortLevelAt; break;
    case ':':
      if (!IsLevelReport(line)) return Refused(StatusLine::Verdict::kNotLevel, node);
      levelAt = kLongLevelAt;
      break;
    default: return Refused(StatusLine::Verdict::kUnknownType, node);
  }
  if (line.size() < levelAt + kFieldWidth) return Refused(StatusLine::Verdict::kTooShort, node);
  const int level = Ascii3binary(line.substr(levelAt, kFieldWidth));
  if (level < 0) return Refused(StatusLine::Verdict::kBadLevel, node);
  if (level > kHighestLevel) return Refused(StatusLine::Verdict::kLevelTooHigh, node, level);
  // Node range is tested after the level, so these refusals can report both numbers.
  if (node == 0) return Refused(StatusLine::Verdict::kNodeZero, node, level);
  if (node > kLastReportedNode) return Refused(StatusLine::Verdict::kNodeTooHigh, node, level);
  return StatusLine{StatusLine::Verdict::kStatus, node, level};
}

std::string PrintableLine(std::string_view line) {
  std::string text;
  for (const char c : WithoutLineEnd(line)) {
    // Bytes above 0x7E become a question mark whether char is signed or not: negative values fail
    // the first test, large ones the second.
    text.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
  }
  return text;
}
