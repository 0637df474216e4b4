// Cuts the meter's byte stream into 9-byte display packets, without any I/O.
//
// The meter sends packets back to back with no start marker, so one byte
// lost or added on the line would shift every later packet. The cutter
// therefore accepts a 9-byte window only when it looks like a meter packet
// (its check byte matches, its mode byte names a mode and its annunciators
// agree) and otherwise drops one byte and tries again. One window that
// checks is not enough: in a steady display a window across two packets
// can check as well, and it would check again in every repetition. The cut
// locks on an offset only when two windows in a row check there; the first
// of them waits for the second, and both go out together.
//
// Some meters send something else in the check byte's place; nothing of
// theirs would ever be accepted. When a run of kFallbackPackets packets'
// worth of bytes passes without a lock, and the stream has never locked,
// the cutter falls back to cutting every 9 bytes from the start of the
// stream, unchecked. It returns to checking once kFallbackPackets windows in
// a row check. A stream that has locked once comes from a meter that sends
// check bytes: after noise it searches for the next lock and never falls
// back, so bytes that do not check never go out.
//
// Every byte is handled as it is added, so between calls the cutter holds
// fewer than two packets' worth of bytes: at most one packet that waits for
// the next and one partial packet.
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

  bool Checking() const { return mode_ != Mode::Plain; }
  bool Locked() const { return mode_ == Mode::Locked; }
  // Bytes held for the next call (fewer than two packets' worth; the plain
  // cut keeps its own partial packet of the same last bytes).
  size_t PendingBytes() const { return std::max(held_.size() + window_.size(), fixed_.size()); }

 private:
  enum class Mode {
    Searching,  // sliding byte by byte until two windows in a row check
    Locked,     // every 9 bytes checked at the offset found
    Plain,      // every 9 bytes from the start of the stream, unchecked
  };

  void Push(char byte, Cut& cut);
  void DropFirstByte(Cut& cut);
  void Lock();

  Mode mode_ = Mode::Searching;
  bool ever_locked_ = false;
  // The sliding window of the checked cut (kept also while cutting plainly,
  // to notice when packets check again).
  std::string window_;
  // While searching: a window that checked, waiting for the next to check.
  std::string held_;
  // The plain cut, 9 bytes at a time from the start of the stream; kept
  // only until the stream first locks.
  std::string fixed_;
  bool in_burst_ = false;
  size_t dropped_in_run_ = 0;
  size_t checked_in_row_ = 0;
};

}  // namespace meterline
