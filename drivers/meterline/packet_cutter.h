// Cuts the meter's byte stream into 9-byte display packets, without any I/O.
//
// The meter sends packets back to back with no start marker, so one byte
// lost or added on the line would shift every later packet. The cutter
// therefore accepts a 9-byte window only when it looks like a meter packet
// (its check byte matches and its mode byte names a mode) and otherwise
// drops one byte and tries again.
//
// Some meters send something else in the check byte's place; nothing of
// theirs would ever be accepted. When a run of kFallbackPackets packets'
// worth of bytes passes without one accepted window, the cutter falls back
// to cutting every 9 bytes from the start of the stream, unchecked. It
// returns to checking once kFallbackPackets windows in a row check again,
// so that a real meter whose line was noisy for a while is resynchronised.
//
// Every byte is handled as it is added, so between calls the cutter holds
// fewer than 9 bytes: never more than one partial packet.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace meterline {

class MeterPacketCutter {
 public:
  // How many packets' worth of unchecked bytes make the cutter fall back,
  // and how many checked packets in a row make it check again.
  static constexpr size_t kFallbackPackets = 8;

  enum class Event {
    LostBoundary,   // the first byte of a burst was dropped while checking
    FellBack,       // from now on every 9 bytes are one packet, unchecked
    CheckingAgain,  // packets are checked again
  };

  struct Cut {
    std::vector<std::string> packets;  // in stream order
    std::vector<Event> events;         // in the order they happened
  };

  Cut Add(std::string_view bytes);

  bool Checking() const { return checking_; }
  // Bytes held for the next call (always fewer than 9; both cuts keep their
  // own partial packet of the same last bytes).
  size_t PendingBytes() const { return std::max(window_.size(), fixed_.size()); }

 private:
  void Push(char byte, Cut& cut);

  bool checking_ = true;
  // The sliding window of the checked cut (kept also while falling back, to
  // notice when packets check again).
  std::string window_;
  // The fixed cut, 9 bytes at a time from the start of the stream.
  std::string fixed_;
  bool in_burst_ = false;
  size_t dropped_in_run_ = 0;
  size_t checked_in_row_ = 0;
};

}  // namespace meterline
