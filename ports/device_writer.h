// The one way every device port writes, whatever the transport. Bytes are
// queued in the order they are written and leave as the device takes them;
// a write returns once its own bytes have left the system for the device,
// and runs the event loop while it waits, so the host is served meanwhile
// (a quit or ping ends the wait at once, and a command dispatched during it
// queues behind the bytes before it).
//
// The rule (WriteRule): when the device takes nothing for stallMs, the
// writes still waiting are given up together, each with a level-4 line; a
// write that comes while the device still takes nothing is given up at once;
// a write that would make more than queueLimitBytes wait is refused without
// sending anything. An acknowledgement built on Sent therefore means the
// bytes went to the device whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ports/port_profile.h"
#include "ports/write_link.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"

namespace ports {

class DeviceWriter {
 public:
  enum class Outcome {
    Sent,       // every byte left for the device
    GivenUp,    // the device took nothing for the rule's time (logged)
    Refused,    // the queue's bound (logged)
    Broken,     // the link failed; BrokenCode() says how (nothing logged)
    Abandoned,  // the link was closed or the driver is ending (nothing logged)
  };

  // `linePrefix` heads the level-4 lines, e.g. "arduino: serial".
  DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix);
  ~DeviceWriter();
  DeviceWriter(const DeviceWriter&) = delete;
  DeviceWriter& operator=(const DeviceWriter&) = delete;

  Outcome Write(std::string_view bytes);
  // The errno of the write that found the link broken.
  int BrokenCode() const { return broken_code_; }
  // The link was closed or replaced: what waits is dropped, the descriptor
  // is no longer watched, and writes still waiting end as Abandoned.
  void Reset();

 private:
  // Hands the system what it takes of the queue; false when the link broke.
  bool Push(int fd);
  // Bytes the device has been given so far; notes the time when it grew.
  void NoteProgress(int fd);
  // Something is still on its way: queued here or held by the system.
  bool OnItsWay(int fd) const;
  bool Stalled() const;
  void GiveUp(int fd);
  void LogGivenUp(size_t bytes) const;
  // Watches the descriptor and the clock while something is on its way.
  void Watch(int fd);
  void StopWatching();
  void StopWatchingDescriptor();
  void OnWritable();
  void OnTick();

  WriteLink link_;
  WriteRule rule_;
  std::string line_prefix_;
  std::string queue_;
  // Counts over the link's life: bytes handed to the system, bytes the
  // device was given (handed and no longer held).
  std::uint64_t handed_ = 0;
  std::uint64_t delivered_ = 0;
  rt::TimePoint last_progress_{};
  // Bumped by every give-up and every reset: a write waiting across one
  // knows its bytes went with it.
  std::uint64_t give_ups_ = 0;
  std::uint64_t resets_ = 0;
  int broken_code_ = 0;
  rt::EventLoop::WatchId watch_ = 0;
  int watched_fd_ = -1;
  // While something is on its way: what the system holds is looked at, and
  // the stall is measured, on every tick.
  rt::Timer tick_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ports
