/*
 * Builds the interface's command string from a command word and a unit address. The word is
 * checked before the address, so an unknown word counts as unsupported even when the address holds
 * a line end. The cut characters are views into the caller's text and last only as long as it
 * does.
 */
#include "drivers/shadeline/command_strings.h"

#include <algorithm>

#include "ports/line_end.h"
#include "runtime/text.h"

namespace shadeline {
namespace {

// How many bytes a character that starts with `lead` has; 1 for ASCII and
// for bytes that start no sequence.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The letter of a supported command, or 0.
char LetterFor(std::string_view mcmd) {
  if (rt::EqualsNoCase(mcmd, "ON")) return 'U';
  if (rt::EqualsNoCase(mcmd, "OFF")) return 'D';
  if (rt::EqualsNoCase(mcmd, "Stop")) return 'S';
  return 0;
}

}  // namespace

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
    // Tested before the loop so that it cannot read past the end. A sequence cut short comes apart
    // byte by byte: a final E2 82 gives E2, then 82.
    if (at + length > text.size()) length = 1;
    for (size_t i = 1; i < length; ++i) {
      if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) {
        length = 1;
        break;
      }
    }
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

CommandString CommandFor(std::string_view mcmd, std::string_view address) {
  CommandString out;
  const char letter = LetterFor(mcmd);
  if (letter == 0) return out;
  if (ports::HoldsLineEnd(address)) {
    out.outcome = CommandOutcome::HoldsLineEnd;
    return out;
  }
  const auto characters = Characters(address);
  const size_t n = characters.size();
  std::string text;
  // Short addresses overlap: three characters give 0, 1 and then 1, 2, one gives itself twice. The
  // min keeps n - 2 from wrapping below zero.
  for (size_t i = 0; i < std::min<size_t>(2, n); ++i) text += characters[i];
  for (size_t i = n - std::min<size_t>(2, n); i < n; ++i) text += characters[i];
  text += letter;
  out.outcome = CommandOutcome::Command;
  out.text = std::move(text);
  return out;
}

}  // namespace shadeline
