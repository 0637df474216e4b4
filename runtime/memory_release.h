// Giving memory that a large reply held back to the system once it is
// handled: the C library keeps freed blocks for reuse, so a driver that
// once read a reply of many MB would otherwise stay that large for good.
#pragma once

#include <cstddef>

namespace rt {

// Replies at least this large are followed by a release.
inline constexpr size_t kLargeReplyBytes = 1024 * 1024;

// Returns the free memory the C library holds to the system, where it can.
void ReleaseFreeMemory();

// ReleaseFreeMemory, when `replyBytes` is at least kLargeReplyBytes.
void ReleaseFreeMemoryAfter(size_t replyBytes);

// Declared before a reply in a scope, releases once the reply (and what was
// made of it) is gone, when it was large.
class ReleaseAfterReply {
 public:
  ReleaseAfterReply() = default;
  ~ReleaseAfterReply() { ReleaseFreeMemoryAfter(bytes_); }
  ReleaseAfterReply(const ReleaseAfterReply&) = delete;
  ReleaseAfterReply& operator=(const ReleaseAfterReply&) = delete;

  void Note(size_t replyBytes) { bytes_ = replyBytes > bytes_ ? replyBytes : bytes_; }

 private:
  size_t bytes_ = 0;
};

}  // namespace rt
