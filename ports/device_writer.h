// The one way every device port writes, whatever the transport: a bounded
// queue of whole lines that the event loop drains whenever the descriptor
// can take more. Nothing here waits, so a slow or silent device never holds
// the host link or the driver's timers.
//
// The rule, on every transport:
// - A line is queued whole or refused whole; a refused line gets one
//   level-4 line saying it is not carried out, and its action never runs.
// - Once the system has taken the first byte of a line, its rest follows
//   before anything else, and nothing the system took is taken back while
//   the link is open: a device that reads again gets every line whole.
// - A line's action (the host's acknowledgement) runs once the system has
//   taken all of it, in queue order; a line still waiting when the link
//   closes or is replaced ends without it.
// - When the device takes nothing for the rule's stall time while lines
//   wait, every line not yet started is refused; while it still takes
//   nothing, new lines are refused at once. The started line stays.
// - The lines waiting cost at most the rule's bound of bytes, each line
//   counted with all it keeps (WaitingLines::Cost: its bytes, its
//   action's, its record); a line that would pass it is refused.
// - Lines sent before the link has opened wait for it (within the bound,
//   with no stall counted) and go once it opens; once the link has ended,
//   every line is refused with its level-4 line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ports/port_profile.h"
#include "ports/waiting_lines.h"
#include "ports/write_link.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"

namespace ports {

// Logs the level-4 line of a refused line: prefix + " write refused: " +
// why + "; this line of N bytes is not carried out".
void LogLineRefused(const std::string& linePrefix, size_t bytes, const std::string& why);

class DeviceWriter {
 public:
  using SentAction = rt::PendingAction;
  // The link failed on a write: the errno of that write.
  using BrokenAction = std::function<void(int code)>;

  // `linePrefix` heads the level-4 lines, e.g. "arduino: serial". Lines
  // wait until the port says the link is open (LinkOpened).
  DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix, BrokenAction onBroken);
  ~DeviceWriter();
  DeviceWriter(const DeviceWriter&) = delete;
  DeviceWriter& operator=(const DeviceWriter&) = delete;

  // Queues `bytes` as one line; the loop's next turn hands it to the
  // system with the lines queued meanwhile (before the link opens, the
  // turn after it opens). False when the line was refused (logged).
  bool Send(std::string bytes, SentAction onSent);
  // Takes on, in order, the lines that waited before the port existed.
  // Where the link has already ended they are named in one level-4 line
  // rather than refused one by one.
  void Adopt(WaitingLines lines);
  // The link is open: lines that waited for it go now, and the stall rule
  // counts from here.
  void LinkOpened();
  // The link closed or was lost for good (nothing reopens it): what waited
  // ends as Reset(why) says (lines that waited for a link that never
  // opened always get the line), and every later line is refused with its
  // level-4 line.
  void LinkEnded(const std::string& why = {});
  // Hands the system what it takes now of the waiting lines, before the
  // link closes.
  void SendWaitingNow();
  // Before the link closes: waits up to `ms` for the system to take the
  // rest of a line it has begun, so that the close does not cut it. True
  // when no begun line is left.
  bool FinishBegunLine(int ms);
  // The link was closed or replaced: what waited ends without its action,
  // and a stall is forgotten. With `why`, where the driver goes on, one
  // level-4 line says how many waiting lines (commands) are not carried
  // out and why.
  void Reset(const std::string& why = {});

  // Bytes of queued lines the system has not taken yet.
  size_t WaitingBytes() const { return lines_.UntakenBytes(); }
  // What the waiting lines cost, as the bound counts it.
  size_t WaitingCost() const { return lines_.Cost(); }
  // Whether the device took nothing for the stall time and has not taken
  // anything since.
  bool Stalled() const { return stalled_; }

 private:
  enum class LinkState { NotOpenYet, Open, Ended };

  // The link has ended, or is open with no descriptor left to write to.
  bool LinkClosed() const;

  // Hands the system what it takes, front line first.
  void Drain();
  // The system took `bytes` more of the waiting lines: each line it now
  // has whole leaves the queue and its action runs. False when an action
  // ended the writer (`alive` expired).
  bool Took(size_t bytes, const std::weak_ptr<bool>& alive);
  void OnReady(short revents);
  void OnStall();
  // Watches for room while lines wait or a stall is to be seen ending.
  void UpdateWatch(int fd);
  void StopWatching();
  void LogRefused(size_t bytes, const std::string& why) const;
  // The level-4 line naming `count` waiting lines not carried out.
  void LogWaitingRefused(size_t count, const std::string& why) const;

  WriteLink link_;
  LinkState state_ = LinkState::NotOpenYet;
  WriteRule rule_;
  std::string line_prefix_;
  BrokenAction on_broken_;
  WaitingLines lines_;
  // The link has been open at some time.
  bool ever_opened_ = false;
  bool stalled_ = false;
  bool draining_ = false;
  // The link's room said the system holds enough for now.
  bool held_back_ = false;
  rt::EventLoop::WatchId watch_ = 0;
  int watched_fd_ = -1;
  rt::Timer stall_timer_;
  // Tries a write while lines wait, for a link whose room the system does
  // not always signal.
  rt::Timer retry_timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ports
