/*
 * Hands a handshake single bytes from a small buffer, refilled by one bounded read when it runs
 * empty. Fresh bytes are offered to the report tap first; the caller gets those it refuses.
 */
#include "cdrivers/x10line/vosket_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"

cVosketStream::Next cVosketStream::Read(Clock::time_point deadline, std::size_t atMost) {
  // A byte put back has already been refused by the tap, so it is not offered again.
  if (putBack_) {
    const std::uint8_t byte = *putBack_;
    putBack_.reset();
    return {Status::kByte, byte};
  }
  for (;;) {
    while (taken_ < filled_) {
      const std::uint8_t byte = buffer_[taken_++];
      if (!reports_ || !reports_(byte)) return {Status::kByte, byte};
    }
    if (const Status status = Fill(deadline, atMost); status != Status::kByte) return {status};
  }
}

cVosketStream::Status cVosketStream::Fill(Clock::time_point deadline, std::size_t atMost) {
  // The host is watched meanwhile; past the deadline the wait is over
  // however much the interface keeps sending.
  const DeviceWait wait = WaitOnDevice(device_.Descriptor(), POLLIN, deadline);
  if (wait.end == DeviceWaitEnd::kTimedOut) return Status::kTimedOut;
  if (wait.end == DeviceWaitEnd::kFailed) return Status::kFailed;
  ssize_t got;
  do {
    // At least 1, as a zero-length read returns 0 and would pass for a closed link. A 75-byte echo
    // without reports between is read as at most 40, then the rest.
    got = read(device_.Descriptor(), buffer_.data(), std::clamp<std::size_t>(atMost, 1, buffer_.size()));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Status::kClosed;
  HexDump(buffer_.data(), static_cast<std::size_t>(got));
  filled_ = static_cast<std::size_t>(got);
  taken_ = 0;
  return Status::kByte;
}
