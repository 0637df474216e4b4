// The two kinds of tag reader this driver understands, named on the command
// line, and what each kind needs of a serial line and of the main loop.
#pragma once

#include <optional>
#include <string>

namespace tagreader {

enum class ReaderKind {
  Parallax,      // "TypeParallax": text lines opened by a line feed, closed by a carriage return
  Orvo,          // "TypeOrvo": raw identifier bytes closed by a blank
  Unrecognised,  // anything else (also a missing type): every byte is discarded
};

// The kind a command-line type names, in any letter case.
ReaderKind KindOf(const std::string& type);

// What a serial line and the main loop take from the reader kind. A reader
// reached over TCP keeps the default pace and has no line speed.
struct SerialPace {
  // Index into the serial layer's rate list; none keeps the port row's rate.
  std::optional<int> rateIndex;
  // Length of one main-loop slice, in milliseconds.
  int sliceMs = 0;
};

// The slice length of a driver whose reader is not on a serial line, and the
// one every start-up begins with.
inline constexpr int kDefaultSliceMs = 250;

// Parallax: 2400 baud and 100 ms slices; Orvo: 9600 baud and 250 ms; an
// unrecognised type changes neither.
SerialPace SerialPaceOf(ReaderKind kind);

}  // namespace tagreader
