#include "drivers/detectorlink/frame_cutter.h"

namespace detectorlink {
namespace {

constexpr std::string_view kStartMarker("\x51\x40", 2);
constexpr char kEndByte = 0x5C;
constexpr size_t kLengthAt = 4;

}  // namespace

bool FrameCutter::WholeFrameAt(size_t at) const {
  if (pending_.size() <= at + kLengthAt) return false;
  const size_t end = at + kHeaderBytes + static_cast<unsigned char>(pending_[at + kLengthAt]);
  return end < pending_.size() && pending_[end] == kEndByte;
}

bool FrameCutter::WholeFrameLater() const {
  for (size_t at = pending_.find(kStartMarker, kStartMarker.size()); at != std::string::npos;
       at = pending_.find(kStartMarker, at + 1)) {
    if (WholeFrameAt(at)) return true;
  }
  return false;
}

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
  const size_t end = kHeaderBytes + static_cast<unsigned char>(pending_[kLengthAt]);
  if (end < pending_.size() && pending_[end] == kEndByte) {
    Piece frame{Piece::Kind::Frame, pending_.substr(0, end + 1)};
    pending_.erase(0, end + 1);
    return frame;
  }
  if (end >= pending_.size() && !WholeFrameLater()) return std::nullopt;
  // A byte was lost or changed: give up this marker only, so that the next
  // frame is found from the next marker on.
  Piece damaged{Piece::Kind::NoEndByte, pending_.substr(0, end + 1)};
  pending_.erase(0, kStartMarker.size());
  return damaged;
}

}  // namespace detectorlink
