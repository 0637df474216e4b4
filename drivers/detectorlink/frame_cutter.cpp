#include "drivers/detectorlink/frame_cutter.h"

namespace detectorlink {
namespace {

constexpr std::string_view kStartMarker("\x51\x40", 2);
constexpr char kEndByte = 0x5C;
constexpr size_t kLengthAt = 4;

}  // namespace

std::optional<FrameCutter::Piece> FrameCutter::Next() {
  const size_t marker = pending_.find(kStartMarker);
  if (marker == std::string::npos) {
    if (pending_.size() <= kMaxPendingBytes) return std::nullopt;
    // A last 0x51 may be the first half of a marker still coming.
    const size_t keep = pending_.back() == kStartMarker[0] ? 1 : 0;
    Piece dropped{Piece::Kind::Overflow, pending_.substr(0, pending_.size() - keep)};
    pending_.erase(0, pending_.size() - keep);
    return dropped;
  }
  if (marker > 0) {
    Piece skipped{Piece::Kind::Skipped, pending_.substr(0, marker)};
    pending_.erase(0, marker);
    return skipped;
  }
  if (pending_.size() <= kLengthAt) return std::nullopt;
  const size_t payload_end = kHeaderBytes + static_cast<unsigned char>(pending_[kLengthAt]);
  const size_t search_end = payload_end + kMaxTrailingBytes + 1;  // one past the last place the end byte may be
  const size_t end = pending_.find(kEndByte, payload_end);
  if (end != std::string::npos && end < search_end) {
    Piece frame{Piece::Kind::Frame, pending_.substr(0, end + 1)};
    pending_.erase(0, end + 1);
    return frame;
  }
  if (pending_.size() < search_end) return std::nullopt;
  // The length byte or the frame is damaged: give up this marker only, so
  // that a frame inside what was searched is still found.
  Piece damaged{Piece::Kind::NoEndByte, pending_.substr(0, search_end)};
  pending_.erase(0, kStartMarker.size());
  return damaged;
}

}  // namespace detectorlink
