// The board's line protocol on its own, free of any port or host socket.
//
// Board and driver exchange lines of the form address=value, each ended by a
// carriage return. The address is free text that the board's sketch
// chooses; it and the value travel as the bytes sent (blanks, non-ASCII
// bytes and all). Line feeds are no part of the protocol: the board may add
// them anywhere and they are ignored.
#pragma once

#include <string>
#include <string_view>

namespace boardline {

// What a line received from the board becomes.
enum class LineMeaning {
  On,           // value "on" in any letter case: an ON report
  Off,          // value "off": an OFF report
  Value,        // value that reads as a number: a SetValue report
  Description,  // any other value: a SetDesc report
  NoValue,      // "address=" or a line without "=": the address is logged
  NoAddress,    // "=value": nothing to report it on; logged and dropped
  Empty,        // nothing at all between two line ends: ignored
};

struct BoardLine {
  LineMeaning meaning = LineMeaning::Empty;
  // The text before the first "=" (the whole line when there is none).
  std::string address;
  // The text between the first and a second "=" (the rest of the line
  // when there is no second one); anything after a second "=" is dropped.
  std::string value;
};

// Reads one line cut at its carriage return; line feeds in it are ignored.
BoardLine ReadBoardLine(std::string_view line);

// Whether `text` is a number as a sketch prints one: an optional sign,
// digits with at most one decimal point (at least one digit), and an
// optional exponent ("21.5", "-3", "+.5", "1e3"). Blanks around the digits
// make it text.
bool ReadsAsNumber(std::string_view text);

// What a host command for a board unit becomes.
enum class HostLineOutcome {
  Line,          // `line` goes to the board (its carriage return added on sending)
  Unsupported,   // an mcmd other than ON, OFF and SetValue
  HoldsLineEnd,  // the address or the value holds a carriage return or line
                 // feed and would end the line early or start a second one
  BadAddress,    // the address is empty or holds "=": the board would read
                 // another address, or none, from the line
};

struct HostLine {
  HostLineOutcome outcome = HostLineOutcome::Unsupported;
  std::string line;
};

// The board line for the host's `mcmd` (ON, OFF, SetValue in any letter
// case) on unit `address`, with `value` for SetValue (empty when the packet
// has none: the board then gets "address=").
HostLine LineForHostCommand(std::string_view mcmd, std::string_view address, std::string_view value);

}  // namespace boardline
