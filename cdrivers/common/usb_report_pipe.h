// The channel from the USB task to the main loop. Each message is one
// datagram of a local sequenced-packet socket pair, so one read takes one
// device report whole even when the main loop fell behind. Besides the
// reports the task tells the main loop that the device left or that a read
// failed; the main loop acts on both, the task never ends the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/unique_fd.h"

enum class UsbMessageKind {
  kReport,      // `count` report bytes are in the caller's buffer
  kUnplugged,   // the device left (unplugged, or a read found no device)
  kReadFailed,  // a read failed for another reason; `error` is libusb's code
  kEnd,         // the writing end is gone
  kTimeout,     // nothing arrived in time
  kNone,        // the wait or the read failed
};

struct UsbMessage {
  UsbMessageKind kind = UsbMessageKind::kNone;
  std::size_t count = 0;
  int error = 0;
};

class UsbReportPipe {
 public:
  // Makes the socket pair; false when the system refuses.
  bool Create();
  bool IsCreated() const { return readEnd_.valid(); }
  // The descriptor the main loop waits on.
  int ReadDescriptor() const { return readEnd_.get(); }

  // USB task side. Never blocks: a message that finds the pipe full is
  // dropped and counted, so a stalled main loop cannot stall USB events.
  void PostReport(std::span<const std::uint8_t> report);
  void PostUnplugged();
  void PostReadFailed(int error);

  // Main loop side: takes one message, copying a report's bytes (cut to
  // `buffer`'s size) into `buffer`.
  UsbMessage Read(std::span<std::uint8_t> buffer);
  // Waits at most `timeoutMs` for a message and takes it.
  UsbMessage ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs);

  // Messages lost to a full pipe since the last call.
  std::size_t TakeDropped() { return dropped_.exchange(0); }

  // Closes the USB task's end: the main loop then reads the end of the
  // stream once the messages before it are taken.
  void CloseWriteEnd() { writeEnd_.reset(); }
  // Closes both ends.
  void Close();

 private:
  void Post(const std::uint8_t* bytes, std::size_t count);

  rt::UniqueFd readEnd_;
  rt::UniqueFd writeEnd_;
  std::atomic<std::size_t> dropped_{0};
};
