// The one way every device port writes, whatever the transport. A write
// returns once its bytes have left the system for the device. While it
// waits, the host is watched without acting on its commands: a quit or ping
// (also one read before the wait) ends the wait at once, and every other
// command waits its turn, to be carried out and answered in the host's
// order once the write is over.
//
// The rule (WriteRule): a write during which the device takes nothing for
// stallMs is given up with a level-4 line; a write that comes while the
// device still takes nothing of an earlier, given-up one is given up at
// once; a write larger than queueLimitBytes is refused without sending
// anything. An acknowledgement built on Sent therefore means the bytes went
// to the device whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ports/port_profile.h"
#include "ports/write_link.h"
#include "runtime/event_loop.h"

namespace ports {

class DeviceWriter {
 public:
  enum class Outcome {
    Sent,       // every byte left for the device
    GivenUp,    // the device took nothing for the rule's time (logged)
    Refused,    // larger than the rule's bound (logged)
    Broken,     // the link failed; BrokenCode() says how (nothing logged)
    Abandoned,  // the link is closed or the driver is ending (nothing logged)
  };

  // `linePrefix` heads the level-4 lines, e.g. "arduino: serial".
  DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix);

  Outcome Write(std::string_view bytes);
  // The errno of the write that found the link broken.
  int BrokenCode() const { return broken_code_; }
  // The link was closed or replaced: the counts start again.
  void Reset();

 private:
  // Hands the system what it takes of `rest`; false when the link broke.
  bool Push(int fd, std::string_view& rest);
  // Notes the time when the bytes the device was given grew.
  void NoteProgress(int fd);
  // Bytes handed over that the system still holds.
  bool Holding(int fd) const { return link_.held(fd) > 0; }
  bool Stalled() const;
  // Milliseconds until the stall would be reached, at least 1.
  int MillisecondsToStall() const;
  void GiveUp(int fd);
  void LogGivenUp(size_t bytes) const;

  WriteLink link_;
  WriteRule rule_;
  std::string line_prefix_;
  // Counts since the link was opened: bytes handed to the system, bytes the
  // device was given (handed and no longer held).
  std::uint64_t handed_ = 0;
  std::uint64_t delivered_ = 0;
  rt::TimePoint last_progress_{};
  int broken_code_ = 0;
};

}  // namespace ports
