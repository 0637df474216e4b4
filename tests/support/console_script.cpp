/*
 * Turns a script into steps whose packets are already encoded, so a bad script is refused before
 * any of it runs. ParseConsoleScript cuts the text at ';', trims each part, splits verb from
 * argument at the first space and hands the argument to the parser that ParserFor finds. A parser
 * fills the step and returns an empty string, or returns the tail of an error sentence. The first
 * such error ends the parse.
 */
#include "tests/support/console_script.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "tests/support/hex_text.h"
#include "tests/support/host_packets.h"

namespace testsupport {
namespace {

// A scripted pause longer than this is a typing error, not a demo.
constexpr long kLongestWaitMs = 600000;

// Strips spaces and tabs at both ends; text of nothing else gives an empty view. The result points
// into `text`, so it lives only as long as the caller's buffer.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Keeps empty parts: "a;;b" gives "a", "" and "b", and empty text gives one empty part. Callers
// therefore have to deal with empty parts themselves.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Each step parser fills `step` or returns why it cannot.
using StepParser = std::string (*)(std::string_view argument, ConsoleStep& step);

std::string ParseWait(std::string_view argument, ConsoleStep& step) {
  long milliseconds = 0;
  const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), milliseconds);
  // std::from_chars stops quietly at the first character that is no digit, so "12x" yields 12
  // without an error; comparing `end` with the end of the argument refuses it. "-5" parses in full
  // and falls to the range check.
  if (argument.empty() || error != std::errc() || end != argument.data() + argument.size() || milliseconds < 0 ||
      milliseconds > kLongestWaitMs) {
    return "wants milliseconds from 0 to " + std::to_string(kLongestWaitMs);
  }
  step.action = ConsoleStep::Action::kWait;
  step.wait = std::chrono::milliseconds(milliseconds);
  return "";
}

std::string ParseCcm(std::string_view argument, ConsoleStep& step) {
  if (argument.size() != 1) return "wants one command letter";
  step.action = ConsoleStep::Action::kSend;
  step.packet = EncodeCcm(argument[0]);
  step.label = "CCM " + Printable(argument);
  return "";
}

// Gathers the digits first and pairs them afterwards, so spaces may fall anywhere: "0 1ab" reads
// as the bytes 01 and AB.
std::string ParseRaw(std::string_view argument, ConsoleStep& step) {
  std::string digits;
  for (const char c : argument) {
    if (c == ' ') continue;
    if (HexDigitValue(c) < 0) return "wants hexadecimal bytes";
    digits += c;
  }
  if (digits.size() % 2 != 0) return "has an odd number of hexadecimal digits";
  std::string data;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // The first digit of a pair is the high half: "7F" gives 7 << 4 | 15, which is 127.
    data += static_cast<char>(HexDigitValue(digits[i]) << 4 | HexDigitValue(digits[i + 1]));
  }
  // The encoder's exception becomes an ordinary step error here, so the caller has one kind of
  // failure to handle.
  try {
    step.packet = EncodeCcmRaw(data);
  } catch (const std::invalid_argument&) {
    return "has more raw data than one packet carries";
  }
  step.action = ConsoleStep::Action::kSend;
  step.label = "CCM X raw";
  for (size_t i = 0; i < digits.size(); i += 2) step.label += " " + digits.substr(i, 2);
  return "";
}

// Cuts each entry at its first '=', so a value may be empty or hold more of them: "a=b=c" is key
// "a" with value "b=c". A value cannot hold ',' because the entries are split there first. Entries
// are not trimmed, so a space after a comma counts as part of the next key.
std::string ParseKeyValue(std::string_view argument, ConsoleStep& step) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string_view entry : SplitAt(argument, ',')) {
    const size_t equals = entry.find('=');
    const std::string_view key = equals == std::string_view::npos ? entry : entry.substr(0, equals);
    if (equals == std::string_view::npos || key.empty() || key.size() > 4) {
      return "wants key=value entries with keys of one to four characters";
    }
    entries.emplace_back(std::string(key), std::string(entry.substr(equals + 1)));
  }
  try {
    step.packet = EncodeKeyValue(entries);
  } catch (const std::invalid_argument&) {
    return "does not fit in one key/value packet";
  }
  step.action = ConsoleStep::Action::kSend;
  step.label = "J";
  for (const auto& [key, value] : entries) step.label += " " + Printable(key) + "=" + Printable(value);
  return "";
}

// The text keeps its inner spaces but has lost those at its ends, and it cannot contain ';', which
// has already ended the step.
std::string ParseWaitLog(std::string_view argument, ConsoleStep& step) {
  if (argument.empty()) return "wants the text to wait for";
  step.action = ConsoleStep::Action::kWaitLog;
  step.text = std::string(argument);
  return "";
}

std::string ParseClose(std::string_view argument, ConsoleStep& step) {
  if (!argument.empty()) return "takes no argument";
  step.action = ConsoleStep::Action::kClose;
  return "";
}

// Matches the whole verb, case included, and returns null for an unknown one, which the caller
// must check before calling.
StepParser ParserFor(std::string_view verb) {
  static const std::pair<std::string_view, StepParser> kParsers[] = {
      {"wait", ParseWait}, {"ccm", ParseCcm},         {"raw", ParseRaw},
      {"kv", ParseKeyValue}, {"waitlog", ParseWaitLog}, {"close", ParseClose},
  };
  for (const auto& [name, parser] : kParsers) {
    if (name == verb) return parser;
  }
  return nullptr;
}

}  // namespace

ConsoleScript ParseConsoleScript(std::string_view script) {
  ConsoleScript parsed;
  int number = 0;
  for (const std::string_view part : SplitAt(script, ';')) {
    const std::string_view text = Trim(part);
    // Empty parts are skipped without being counted, so a trailing ';' is allowed and in "wait
    // 5;;close" the close is step 2.
    if (text.empty()) continue;
    ++number;
    const size_t blank = text.find(' ');
    const std::string_view verb = text.substr(0, blank);
    const std::string_view argument = blank == std::string_view::npos ? std::string_view() : Trim(text.substr(blank));
    const StepParser parser = ParserFor(verb);
    // A fresh step for each part leaves the fields its parser does not touch at their defaults.
    ConsoleStep step;
    const std::string problem = parser ? parser(argument, step) : "is no known step";
    if (!problem.empty()) {
      // Drops the steps already parsed, so that a caller cannot run the first half of a broken
      // script. For "close; wait x" the error reads: step 2 ("wait x") wants milliseconds from 0
      // to 600000.
      parsed.steps.clear();
      parsed.error = "step " + std::to_string(number) + " (\"" + Printable(text) + "\") " + problem;
      return parsed;
    }
    parsed.steps.push_back(std::move(step));
  }
  return parsed;
}

}  // namespace testsupport
