/*
 * Cuts complete frames off the front of the pending bytes and turns them into tag texts. Both
 * cutters move `at` past what they have used and erase that front part once, at the end, so the
 * views taken during the loop stay valid. The tags are copies and outlive the erase.
 * DropOverlongPending is meant to follow a cutter, when only an unfinished frame remains.
 */
#include "drivers/tagreader/tag_frames.h"

#include "runtime/text.h"

namespace tagreader {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kBlank = ' ';
constexpr size_t kParallaxTagCharacters = 10;

}  // namespace

// For example, "xx\n0123456789\r\nAB" gives 2 noise bytes and the tag 0123456789, and leaves
// "\nAB" pending.
CutTags CutParallaxFrames(std::string& pending) {
  CutTags cut;
  size_t at = 0;  // start of what is not taken yet
  while (at < pending.size()) {
    const size_t start = pending.find(kLineFeed, at);
    if (start == std::string::npos) {
      cut.noiseBytes += pending.size() - at;
      at = pending.size();
      break;
    }
    cut.noiseBytes += start - at;
    // Moves up to the line feed but not past it, so an unfinished frame keeps its opening byte for
    // the next call.
    at = start;
    const size_t end = pending.find(kCarriageReturn, start);
    if (end == std::string::npos) break;  // the frame's end is still coming
    cut.tags.push_back(rt::Trim(std::string_view(pending).substr(start, end - start)));
    at = end + 1;
  }
  pending.erase(0, at);
  return cut;
}

// The bytes 01 AB 20 07 give the tag 01AB and leave 07 pending.
CutTags CutOrvoFrames(std::string& pending) {
  CutTags cut;
  size_t at = 0;
  for (size_t end = pending.find(kBlank); end != std::string::npos; end = pending.find(kBlank, at)) {
    cut.tags.push_back(MakeHex(std::string_view(pending).substr(at, end - at)));
    at = end + 1;
  }
  pending.erase(0, at);
  return cut;
}

bool IsParallaxTag(std::string_view tag) {
  if (tag.size() != kParallaxTagCharacters) return false;
  for (const char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

size_t DropOverlongPending(std::string& pending) {
  // Exactly 128 bytes are still kept; at 129 the whole remainder goes, not just the excess.
  if (pending.size() <= kMaxPendingBytes) return 0;
  const size_t dropped = pending.size();
  pending.clear();
  return dropped;
}

std::string MakeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be signed; without the cast a byte such as AB could turn negative and index
    // outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace tagreader
