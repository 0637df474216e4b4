/*
 * Translates between the board's text lines and their meaning, keeping no state between calls.
 * ReadBoardLine strips line ends, splits at "=" and sorts the value, with ReadsAsNumber telling
 * numbers from descriptions. LineForHostCommand goes the other way and names the reason when it
 * makes no line, leaving logging and sending to the caller.
 */
#include "drivers/boardline/board_lines.h"

#include <cctype>

#include "ports/line_end.h"
#include "runtime/text.h"

namespace boardline {
namespace {

std::string WithoutLineEnds(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

// The cast matters: isdigit is undefined for negative values, which non-ASCII bytes have where
// char is signed.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Skips an optional sign and the digits after it; answers how many digits.
size_t SkipSignedDigits(std::string_view text, size_t& at, bool sign_allowed) {
  if (sign_allowed && at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

}  // namespace

BoardLine ReadBoardLine(std::string_view raw) {
  const std::string line = WithoutLineEnds(raw);
  BoardLine read;
  if (line.empty()) return read;
  const size_t first = line.find('=');
  // Without an "=" `first` is npos, and substr then takes the whole line.
  read.address = line.substr(0, first);
  if (first != std::string::npos) {
    const size_t second = line.find('=', first + 1);
    // For "a=b=c" first is 1 and second is 3, so one character is taken: "b".
    read.value = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  }
  // The address is tested first, so a lone "=" is NoAddress, not NoValue.
  if (read.address.empty()) {
    read.meaning = LineMeaning::NoAddress;
  } else if (read.value.empty()) {
    read.meaning = LineMeaning::NoValue;
  } else if (rt::EqualsNoCase(read.value, "on")) {
    read.meaning = LineMeaning::On;
  } else if (rt::EqualsNoCase(read.value, "off")) {
    read.meaning = LineMeaning::Off;
  } else if (ReadsAsNumber(read.value)) {
    read.meaning = LineMeaning::Value;
  } else {
    read.meaning = LineMeaning::Description;
  }
  return read;
}

bool ReadsAsNumber(std::string_view text) {
  size_t at = 0;
  size_t digits = SkipSignedDigits(text, at, true);
  if (at < text.size() && text[at] == '.') {
    ++at;
    // No sign may follow the point: "1.-5" stops at the "-" and fails the final length test.
    digits += SkipSignedDigits(text, at, false);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (SkipSignedDigits(text, at, true) == 0) return false;
  }
  // Leftover text, as in "21.5C", makes it no number.
  return at == text.size();
}

HostLine LineForHostCommand(std::string_view mcmd, std::string_view address, std::string_view value) {
  HostLine out;
  std::string line;
  if (rt::EqualsNoCase(mcmd, "ON")) {
    line = std::string(address) + "=on";
  } else if (rt::EqualsNoCase(mcmd, "OFF")) {
    line = std::string(address) + "=off";
  } else if (rt::EqualsNoCase(mcmd, "SetValue")) {
    line = std::string(address) + "=" + std::string(value);
  } else {
    return out;
  }
  if (address.empty() || address.find('=') != std::string_view::npos) {
    out.outcome = HostLineOutcome::BadAddress;
    return out;
  }
  // Testing the joined line covers address and value at once.
  if (ports::HoldsLineEnd(line)) {
    out.outcome = HostLineOutcome::HoldsLineEnd;
    return out;
  }
  out.outcome = HostLineOutcome::Line;
  out.line = std::move(line);
  return out;
}

}  // namespace boardline
