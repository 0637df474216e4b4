// The remote-control interface's command strings on their own, free of any
// port or host socket.
//
// One command is the first two and the last two characters of the unit's
// address, then a letter: "U" (up, the host's ON), "D" (down, OFF) or "S"
// (Stop). It has no terminator and no framing. Characters, not bytes, are
// counted: an address in UTF-8 gives whole characters from its two ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shadeline {

enum class CommandOutcome {
  Command,       // `text` goes to the interface
  Unsupported,   // an mcmd other than ON, OFF and Stop
  HoldsLineEnd,  // the address holds a carriage return or line feed, which
                 // the interface could take as the end of a command
};

struct CommandString {
  CommandOutcome outcome = CommandOutcome::Unsupported;
  std::string text;
};

// The command for the host's `mcmd` (letter case ignored) on unit `address`.
// "12345" with OFF gives "1245D"; "A1" with ON "A1A1U"; "ABC" with Stop
// "ABBCS"; "A" with ON "AAU"; an empty address the letter alone.
CommandString CommandFor(std::string_view mcmd, std::string_view address);

// `text` cut into characters: a UTF-8 lead byte followed by the
// continuation bytes it announces is one character; any other byte (ASCII,
// a stray continuation byte, a sequence cut short) is a character of its
// own, so no byte is lost or split.
std::vector<std::string_view> Characters(std::string_view text);

}  // namespace shadeline
