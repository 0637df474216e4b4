// A first-in first-out run of bytes kept in fixed chunks: appending never
// moves what is there, taking from the front frees chunks as they empty,
// and what it holds is its bytes plus at most two chunks. The front's bytes
// can be handed to a gathering write (writev) as they lie.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

class ByteChain {
 public:
  static constexpr size_t kChunkBytes = 4096;

  ByteChain() = default;
  ByteChain(ByteChain&&) noexcept = default;
  ByteChain& operator=(ByteChain&&) noexcept = default;

  void Append(std::string_view bytes);
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Describes the first bytes, at most `most` of them, in at most `count`
  // pieces; returns the number of pieces.
  int Front(size_t most, iovec* pieces, int count) const;
  // Drops the first `bytes` (at most Size()).
  void Consume(size_t bytes);
  // Copies out the first `bytes` and drops them.
  std::string Take(size_t bytes);
  // Drops all but the first `bytes`.
  void KeepFirst(size_t bytes);
  void Clear();
  // Bytes of memory the chunks take.
  size_t Footprint() const { return chunks_.size() * kChunkBytes; }

 private:
  // Frees the chunks past the one holding the last byte.
  void FreeUnusedTail();

  std::deque<std::unique_ptr<char[]>> chunks_;
  // Offset of the first byte in the first chunk.
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace rt
