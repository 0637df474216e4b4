/*
 * Stores a byte queue in a deque of equal chunks addressed by one running offset: byte i lies at
 * head_ + i, whose quotient by kChunkBytes picks the chunk and whose remainder the place in it.
 * Append writes at head_ + size_; Consume moves head_ on and drops emptied chunks, which keeps
 * head_ inside the first one.
 */
#include "runtime/byte_chain.h"

#include <algorithm>
#include <cstring>

namespace rt {

void ByteChain::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = head_ + size_;
    const size_t offset = end % kChunkBytes;
    // A full last chunk puts the end on a boundary: with head_ 0 and 4096 bytes, index 1 does not
    // exist yet and is added.
    if (end / kChunkBytes >= chunks_.size()) chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
    const size_t step = std::min(bytes.size(), kChunkBytes - offset);
    std::memcpy(chunks_[end / kChunkBytes].get() + offset, bytes.data(), step);
    size_ += step;
    bytes.remove_prefix(step);
  }
}

// The pieces point into the chunks, so they hold only until those bytes are consumed or cut off.
int ByteChain::Front(size_t most, iovec* pieces, int count) const {
  int made = 0;
  size_t at = head_;
  size_t left = std::min(most, size_);
  while (left > 0 && made < count) {
    const size_t offset = at % kChunkBytes;
    const size_t step = std::min(left, kChunkBytes - offset);
    pieces[made++] = {chunks_[at / kChunkBytes].get() + offset, step};
    at += step;
    left -= step;
  }
  return made;
}

void ByteChain::Consume(size_t bytes) {
  bytes = std::min(bytes, size_);
  head_ += bytes;
  size_ -= bytes;
  // With head_ at 4000, consuming 200 gives 4200: one chunk goes and head_ becomes 104.
  while (head_ >= kChunkBytes && !chunks_.empty()) {
    chunks_.pop_front();
    head_ -= kChunkBytes;
  }
  if (size_ == 0) {
    // Start the empty chain at its first chunk again, the one kept for
    // the next bytes.
    head_ = 0;
    FreeUnusedTail();
  }
}

std::string ByteChain::Take(size_t bytes) {
  bytes = std::min(bytes, size_);
  std::string taken;
  taken.reserve(bytes);
  size_t at = head_;
  for (size_t left = bytes; left > 0;) {
    const size_t offset = at % kChunkBytes;
    const size_t step = std::min(left, kChunkBytes - offset);
    taken.append(chunks_[at / kChunkBytes].get() + offset, step);
    at += step;
    left -= step;
  }
  Consume(bytes);
  return taken;
}

void ByteChain::KeepFirst(size_t bytes) {
  if (bytes >= size_) return;
  size_ = bytes;
  if (size_ == 0) head_ = 0;
  FreeUnusedTail();
}

void ByteChain::Clear() {
  chunks_.clear();
  head_ = 0;
  size_ = 0;
}

// Rounds up to whole chunks: head_ 100 with 4000 bytes ends at 4100 and needs two.
void ByteChain::FreeUnusedTail() {
  // The chunks up to the last byte's, or one for an empty chain.
  const size_t used = std::max<size_t>((head_ + size_ + kChunkBytes - 1) / kChunkBytes, 1);
  while (chunks_.size() > used) chunks_.pop_back();
}

}  // namespace rt
