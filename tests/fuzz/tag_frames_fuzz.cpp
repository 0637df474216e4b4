// Feeds arbitrary reader bytes, cut into chunks where the input says, through
// both frame cutters and the bound on what waits for a frame's end.
//
// What waits must stay within the bound and be a frame still open: for a
// Parallax reader nothing or a line feed without a carriage return after
// it, for an Orvo reader bytes without a blank. A Parallax tag holds no
// carriage return and no white space at either end; an Orvo tag is an even
// number of upper-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/tagreader/tag_frames.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void CheckParallax(const tagreader::CutTags& cut, const std::string& pending) {
  for (const auto& tag : cut.tags) {
    Require(tag.find('\r') == std::string::npos);
    Require(tag.empty() || (!IsSpace(tag.front()) && !IsSpace(tag.back())));
  }
  Require(pending.empty() || (pending.front() == '\n' && pending.find('\r') == std::string::npos));
}

void CheckOrvo(const tagreader::CutTags& cut, const std::string& pending) {
  for (const auto& tag : cut.tags) {
    Require(tag.size() % 2 == 0);
    Require(tag.find_first_not_of("0123456789ABCDEF") == std::string::npos);
  }
  Require(pending.find(' ') == std::string::npos);
  Require(cut.noiseBytes == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the chunk length, the rest is what the reader sent.
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string parallax;
  std::string orvo;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string_view piece = bytes.substr(at, chunk);
    parallax += piece;
    const auto parallax_cut = tagreader::CutParallaxFrames(parallax);
    CheckParallax(parallax_cut, parallax);
    tagreader::DropOverlongPending(parallax);
    Require(parallax.size() <= tagreader::kMaxPendingBytes);

    orvo += piece;
    const auto orvo_cut = tagreader::CutOrvoFrames(orvo);
    CheckOrvo(orvo_cut, orvo);
    tagreader::DropOverlongPending(orvo);
    Require(orvo.size() <= tagreader::kMaxPendingBytes);
  }
  return 0;
}
