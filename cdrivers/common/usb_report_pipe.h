// The channel from the USB task to the main loop: the device's reports in
// the order they came, and the news that the device left or that a read
// failed. The main loop waits on a descriptor that is readable while
// anything is there and takes one message per read; the task never blocks
// and never ends the process.
//
// Nothing is lost without a trace. Reports beyond the bound are refused,
// and their count takes their place in the queue, so the main loop tells
// of them where they went missing. A departure or a read failure is never
// refused and keeps its place after the reports read before it: those
// reach the host before the driver acts on the news.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "runtime/unique_fd.h"

enum class UsbMessageKind {
  kReport,      // `count` report bytes are in the caller's buffer
  kUnplugged,   // the device left (unplugged, or a read found no device)
  kReadFailed,  // a read failed for another reason; `error` is libusb's code
  kLost,        // `count` reports were refused here, the queue being full
  kEnd,         // the USB task's side is closed and everything was taken
  kTimeout,     // nothing arrived in time
  kNone,        // there is no pipe
};

struct UsbMessage {
  UsbMessageKind kind = UsbMessageKind::kNone;
  std::size_t count = 0;
  int error = 0;
  // Its place in the order messages arrived, counted from 1 (0: it is no
  // message that arrived, such as a time-out). Compared with what had
  // arrived when a write went out, it tells an answer to the write from
  // one that was queued before it.
  std::uint64_t arrival = 0;
};

class UsbReportPipe {
 public:
  // Reports queued at most: room for far longer bursts than a device sends
  // while the main loop is busy (an acknowledgement wait, a start pause).
  static constexpr std::size_t kDefaultMostReports = 8192;

  explicit UsbReportPipe(std::size_t mostReports = kDefaultMostReports) : mostReports_(mostReports) {}
  UsbReportPipe(const UsbReportPipe&) = delete;
  UsbReportPipe& operator=(const UsbReportPipe&) = delete;

  // Makes the descriptor; false when the system refuses.
  bool Create();
  bool IsCreated() const { return ready_.valid(); }
  // The descriptor the main loop waits on: readable while a message is
  // there (or the end).
  int ReadDescriptor() const { return ready_.get(); }

  // USB task side; never blocks.
  void PostReport(std::span<const std::uint8_t> report);
  void PostUnplugged();
  void PostReadFailed(int error);

  // Main loop side: takes one message, waiting for it as long as it takes,
  // copying a report's bytes (cut to `buffer`'s size) into `buffer`.
  UsbMessage Read(std::span<std::uint8_t> buffer);
  // Waits at most `timeoutMs` (negative: without end) for a message and
  // takes it.
  UsbMessage ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs);
  // Something is there to be taken now.
  bool HasMessages() const;
  // How many messages have arrived so far, taken or not: one taken later
  // with an arrival up to this was already there now.
  std::uint64_t Arrived() const;
  // Waits at most `timeout` for a departure or read failure: true when one
  // is queued (it stays there, behind the reports before it, to be taken).
  bool WaitForEvent(std::chrono::milliseconds timeout);
  // Drops every queued report (and count of refused ones), departures and
  // read failures kept; answers how many reports that was, refused ones
  // included.
  std::size_t DropReports();

  // Closes the USB task's side: the main loop then reads the end once the
  // messages before it are taken.
  void CloseWriteEnd();
  // Closes both sides and drops what is queued.
  void Close();

 private:
  struct Queued {
    UsbMessageKind kind = UsbMessageKind::kReport;
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;  // reports refused (kLost)
    int error = 0;          // kReadFailed
    std::uint64_t arrival = 0;
  };

  // With mutex_ held.
  bool AnythingLocked() const { return !queue_.empty() || closed_; }
  void PostEventLocked(const UsbMessage& event);
  // Makes the descriptor readable exactly while something is there.
  void UpdateReadyLocked();
  UsbMessage TakeLocked(std::span<std::uint8_t> buffer);

  const std::size_t mostReports_;
  rt::UniqueFd ready_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Queued> queue_;
  std::size_t reportsQueued_ = 0;
  std::size_t eventsQueued_ = 0;
  std::uint64_t arrived_ = 0;
  bool closed_ = false;
  bool signalled_ = false;
};
