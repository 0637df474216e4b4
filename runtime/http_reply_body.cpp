#include "runtime/http_reply_body.h"

#include <curl/curl.h>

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

void GiveBack(std::string& text) noexcept {
  // Swapping with an empty string frees the buffer without allocating.
  std::string().swap(text);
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
