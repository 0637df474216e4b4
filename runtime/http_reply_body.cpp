#include "runtime/http_reply_body.h"

#include <curl/curl.h>

#include <malloc.h>

#include <new>

namespace rt {

static_assert(kHttpReplyTooLarge == CURLE_FILESIZE_EXCEEDED);

int TransferResult(ReplyFailure failure, int curlResult) {
  switch (failure) {
    case ReplyFailure::kTooLarge:
      return CURLE_FILESIZE_EXCEEDED;
    case ReplyFailure::kOutOfMemory:
      return CURLE_OUT_OF_MEMORY;
    case ReplyFailure::kNone:
      break;
  }
  return curlResult;
}

namespace {

// From this size on, memory given back goes back to the system too.
constexpr size_t kReturnToSystemBytes = 1024 * 1024;

void GiveBack(std::string& text) noexcept {
  const bool large = text.capacity() >= kReturnToSystemBytes;
  // Swapping with an empty string frees the buffer without allocating.
  std::string().swap(text);
  // The allocator keeps freed memory for the process, and after a free this
  // large it serves the next large buffers from that kept memory: without
  // this, resident memory would stay near the dropped reply's size for good.
  if (large) malloc_trim(0);
}

}  // namespace

bool AppendReplyPiece(std::string& text, std::string_view piece, ReplyFailure& failure, size_t limit) noexcept {
  if (failure != ReplyFailure::kNone) return false;
  if (piece.size() > limit || text.size() > limit - piece.size()) {
    failure = ReplyFailure::kTooLarge;
    GiveBack(text);
    return false;
  }
  try {
    text.append(piece);
    return true;
  } catch (...) {
    // bad_alloc, or a length error of a string that cannot grow further.
    failure = ReplyFailure::kOutOfMemory;
    GiveBack(text);
    return false;
  }
}

}  // namespace rt
