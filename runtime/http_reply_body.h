// The body of an HTTP reply as libcurl hands it over, piece by piece from
// inside its write callback: kept up to a size far above any real reply,
// and collected without ever letting an exception unwind through libcurl.
//
// Shared by every HTTP request of the drivers, on the multi interface and on
// the easy one alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Most bytes of one reply (headers and body each) that a request keeps.
// Real controllers and bridges answer in a few MB at most; something that
// streams without end (a mistyped port, a camera) is cut off here.
inline constexpr size_t kLargestHttpReply = 32 * 1024 * 1024;

// Why a reply could not be kept.
enum class ReplyFailure {
  kNone,
  kTooLarge,     // it passed the limit
  kOutOfMemory,  // memory ran out while it was collected
};

// The transfer's error code once it has ended: libcurl's own when nothing
// went wrong while collecting, else CURLE_FILESIZE_EXCEEDED for a reply
// that was too large and CURLE_OUT_OF_MEMORY when memory ran out.
int TransferResult(ReplyFailure failure, int curlResult);

// The error code of a reply that passed the limit (CURLE_FILESIZE_EXCEEDED).
inline constexpr int kHttpReplyTooLarge = 63;

// Appends `piece` to `text` unless `text` would then hold more than `limit`
// bytes. Never throws: when the piece does not fit or memory runs out, the
// text is emptied (its memory given back), `failure` says why, and the
// answer is false; a libcurl callback then answers 0 and libcurl ends the
// transfer as failed. Once `failure` is set, every later piece is refused.
bool AppendReplyPiece(std::string& text, std::string_view piece, ReplyFailure& failure,
                      size_t limit = kLargestHttpReply) noexcept;

}  // namespace rt
