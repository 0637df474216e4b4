// Cuts the range finder's byte stream into range frames. A frame is five
// bytes: "R" (either letter case), three decimal digits, a carriage return;
// "R045\r" is a range of 45. The sensor sends one frame after another, and
// the stream can start in the middle of a frame or lose or gain a byte on
// the line, so every frame is found by its "R" and checked by its carriage
// return: a fault costs the one frame it hits, never the frames after it.
//
// Sensors of the family with a finer range send four digits ("R1234\r", in
// millimetres). This driver does not read them, but it tells them apart
// from damaged frames, so that the driver can say why no range comes.
//
// No I/O: the driver object hands in every chunk as read and acts on what
// comes out, in stream order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rangefinder {

struct FrameEvent {
  enum class Kind {
    Reading,      // a good frame; `range` holds its value (0 to 999)
    BeforeFrame,  // bytes ahead of the next "R", dropped
    NotClosed,    // an "R" whose fifth byte is no carriage return: the
                  // bytes up to the next "R" are dropped
    NotDigits,    // a closed frame whose three middle bytes are not all
                  // digits, dropped whole
    FourDigits,   // a well-formed frame of a four-digit sensor ("R1234\r"),
                  // which this driver does not read; dropped whole
  };
  Kind kind = Kind::Reading;
  int range = 0;
  // The dropped bytes (empty for a reading).
  std::string bytes;

  bool operator==(const FrameEvent&) const = default;
};

class RangeFrameCutter {
 public:
  static constexpr size_t kFrameBytes = 5;
  static constexpr size_t kFourDigitFrameBytes = 6;

  // Adds one chunk and answers what it completes, in stream order. A frame
  // not yet complete waits for the next chunk; at most one four-digit
  // frame's worth of bytes (less its last byte) ever waits, whatever the
  // stream holds.
  std::vector<FrameEvent> Add(std::string_view chunk);

  // Bytes waiting for the rest of their frame.
  size_t Pending() const { return pending_.size(); }

 private:
  std::string pending_;
};

}  // namespace rangefinder
