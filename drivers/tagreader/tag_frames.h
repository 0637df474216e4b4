// Cutting tag identifiers out of a reader's byte stream, without I/O. Both
// cutters work on the bytes received and not yet framed, take off the front
// every complete frame and leave an incomplete one for the next chunk.
//
//   Parallax: a line feed, the identifier as text, a carriage return. Bytes
//   before a line feed are noise; the tag is the frame with white space
//   trimmed off both ends (so a frame of blanks gives the empty tag).
//   Orvo: the identifier's raw bytes closed by a blank, shown as hexadecimal
//   text. An identifier holding the byte 0x20 is cut there: that is the
//   reader's own framing. Two blanks in a row give the empty tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tagreader {

// The most bytes kept while waiting for the end of a frame. A real frame is
// at most a dozen bytes (Parallax: line feed, ten characters, carriage
// return); more than ten times that without a frame end is noise, or a
// reader that will never close its frame.
inline constexpr size_t kMaxPendingBytes = 128;

struct CutTags {
  // The tags, in the order their frames arrived.
  std::vector<std::string> tags;
  // Bytes before a frame start that were thrown away (Parallax only).
  size_t noiseBytes = 0;
};

CutTags CutParallaxFrames(std::string& pending);
CutTags CutOrvoFrames(std::string& pending);

// Whether `tag` is a tag as a Parallax reader sends one: ten characters,
// each a digit or a letter A to F. Anything else between a line feed and a
// carriage return is line noise.
bool IsParallaxTag(std::string_view tag);

// Empties `pending` when it holds more than kMaxPendingBytes (no frame can
// still be coming); answers how many bytes were dropped.
size_t DropOverlongPending(std::string& pending);

// Each byte as two upper-case hexadecimal digits, no separators: the bytes
// 01 and AB give "01AB"; nothing gives "".
std::string MakeHex(std::string_view bytes);

}  // namespace tagreader
