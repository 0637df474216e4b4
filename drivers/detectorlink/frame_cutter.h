// Cuts the access point's byte stream into frames. No I/O: bytes go in as
// they were read, pieces come out in order.
//
// A frame is 0x51 0x40 (start marker), type, an unused byte, the payload
// length N, N payload bytes, then the end byte 0x5C. Detector ids are binary
// and hold 0x5C as often as any other value, so the end byte is looked for
// only right after the payload the length byte announces, never inside it;
// a frame is therefore never cut short and its tail never read as a frame
// of its own.
//
// The radio link loses a byte now and then. A frame that does not end where
// its length says is given up whole: its marker is dropped and the search
// starts again at the next start marker after it, so the damaged frame is
// the only one lost and its bytes never make up a frame with the next
// one's. A frame still waiting for bytes is given up too once a later
// marker starts a complete frame: a damaged length byte cannot hold up the
// frames that follow.
//
// What is not a frame comes out as a piece of its own kind so that the
// driver can say so: bytes before a start marker, a damaged frame (above),
// and bytes without any start marker once they pass kMaxPendingBytes. The
// bytes held never exceed that bound plus one frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace detectorlink {

class FrameCutter {
 public:
  // Bytes without a start marker kept at most, waiting for one.
  static constexpr size_t kMaxPendingBytes = 1024;
  // Bytes before the payload: marker, type, unused byte, length.
  static constexpr size_t kHeaderBytes = 5;

  struct Piece {
    enum class Kind {
      Frame,      // a whole frame, marker through end byte
      Skipped,    // bytes before a start marker
      NoEndByte,  // a start marker whose frame has no end byte where its length says (bytes: the frame as far as it came)
      Overflow,   // bytes without a start marker, dropped at the bound
    };
    Kind kind;
    std::string bytes;
  };

  void Add(std::string_view bytes) { pending_.append(bytes); }

  // The next piece, or nothing until more bytes come.
  std::optional<Piece> Next();

  // Bytes held, waiting for the rest of a frame.
  size_t PendingBytes() const { return pending_.size(); }

 private:
  // Whether a frame at `at` is whole: its end byte stands where its length
  // byte says.
  bool WholeFrameAt(size_t at) const;
  // Whether a marker after the one at the front starts a whole frame.
  bool WholeFrameLater() const;

  std::string pending_;
};

}  // namespace detectorlink
