/*
 * Collects device bytes into lines and turns each finished line into events for the caller.
 * BAReInputService keeps an unfinished line in line_ between reads, and parseBarix sorts a
 * finished one into a report, a log text or a protocol break. Events gathered before a break stay
 * in the caller's vector.
 */
#include "cdrivers/ioline/barix_receiver.h"

#include <algorithm>

#include "cdrivers/ioline/barix_ping.h"

namespace {

constexpr std::size_t kReportDigits = 5;
constexpr std::string_view kStateWord = "state,";
constexpr std::string_view kChangeWord = "statechange,";

bool AllDigits(std::string_view text) {
  // The empty test is needed because all_of is true for an empty range; it also makes SignedDigits
  // refuse a lone minus.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Temperature sensors and the general registers report values below zero.
bool SignedDigits(std::string_view text) { return AllDigits(text.starts_with('-') ? text.substr(1) : text); }

BarixEvent Log(const char* text, int level) { return {BarixEvent::Kind::kLog, text, level}; }

}  // namespace

std::string BuildBarixReport(char kind, std::string_view ioNumber, std::string_view value) {
  // The length counts 9 bytes up to the kind, 5 digits, 1 length byte and the value, hence 15 more
  // than the value.
  std::string report = {'B', static_cast<char>(value.size() + 15), 'a', '0', 'B', 'A', static_cast<char>(0x80), '0',
                        kind};
  // At most five digits remain, so the padding count below cannot go negative: "12" becomes
  // "00012" and "1234567" becomes "34567".
  const std::string_view digits = ioNumber.substr(ioNumber.size() > kReportDigits ? ioNumber.size() - kReportDigits : 0);
  report.append(kReportDigits - digits.size(), '0');
  report += digits;
  report += static_cast<char>(value.size());
  report += value;
  return report;
}

int cBarixReceiver::BAReInputService(const std::uint8_t* bytes, std::size_t count, std::vector<BarixEvent>& events) {
  for (std::size_t i = 0; i < count; ++i) {
    const char byte = static_cast<char>(bytes[i]);
    // A device that ends its lines with CR LF: the line feed starts no line.
    if (byte == '\n' && lineCount_ == 0) continue;
    if (byte == '\r') {
      const int result = parseBarix(std::string_view(line_.data(), lineCount_), events);
      // Cleared before the result is tested, so a break also leaves an empty buffer.
      lineCount_ = 0;
      if (result != 0) return result;
      continue;
    }
    line_[lineCount_++] = byte;
    // Checked right after storing, so the 30th character without a carriage return empties the
    // buffer before the index can pass its end.
    if (lineCount_ == kLineMax) {
      lineCount_ = 0;
      events.push_back(Log("Oversized packet received, ignored.", 4));
      return kBarixProtocolBreak;
    }
  }
  return 0;
}

int cBarixReceiver::parseBarix(std::string_view line, std::vector<BarixEvent>& events) {
  if (line.empty()) return 0;
  if (line.starts_with("cmder")) {
    events.push_back(Log("Received Command Error", 4));
    return 0;
  }
  if (IsPingAnswer(line)) {
    // The answer to a ping that came after the ping gave up waiting.
    events.push_back({BarixEvent::Kind::kDebug, "Late response (ping) ignored.", 4});
    return 0;
  }
  char kind;
  std::string_view fields;
  // The character at index 5 tells the two forms apart: a comma after "state", or the "c" of
  // "statechange". A wrong word around it breaks the protocol, while other unknown lines are only
  // logged.
  if (line.size() > 5 && line[5] == ',') {
    if (!line.starts_with(kStateWord)) {
      events.push_back(Log("Protocol Error 1", 4));
      return kBarixProtocolBreak;
    }
    kind = 'S';
    fields = line.substr(kStateWord.size());
  } else if (line.size() > 5 && line[5] == 'c') {
    if (!line.starts_with(kChangeWord)) {
      events.push_back(Log("Protocol Error 2", 4));
      return kBarixProtocolBreak;
    }
    kind = 'C';
    fields = line.substr(kChangeWord.size());
  } else {
    events.push_back(Log("Unknown line from the Barix, ignored.", 4));
    return 0;
  }
  const std::size_t comma = fields.find(',');
  // Only the first comma separates, so a second one lands in the value and fails the digit test.
  // The I/O number may not carry a minus.
  if (comma == std::string_view::npos || !AllDigits(fields.substr(0, comma)) || !SignedDigits(fields.substr(comma + 1))) {
    events.push_back(Log("Malformed I/O line from the Barix, ignored.", 4));
    return 0;
  }
  // "statechange,12,-5" gives kind "C", digits "00012", value length 2 and a total length of 17.
  events.push_back({BarixEvent::Kind::kReport, BuildBarixReport(kind, fields.substr(0, comma), fields.substr(comma + 1)), 0});
  return 0;
}
