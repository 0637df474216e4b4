#include "cdrivers/x10line/vosket_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cdrivers/common/logging.h"

cVosketStream::Next cVosketStream::Read(Clock::time_point deadline, std::size_t atMost) {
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
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiter{device_.Descriptor(), POLLIN, 0};
    const int ready = poll(&waiter, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
    if (ready == 0) return Status::kTimedOut;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Status::kFailed;
    }
    ssize_t got;
    do {
      got = read(device_.Descriptor(), buffer_.data(), std::clamp<std::size_t>(atMost, 1, buffer_.size()));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return Status::kClosed;
    HexDump(buffer_.data(), static_cast<std::size_t>(got));
    filled_ = static_cast<std::size_t>(got);
    taken_ = 0;
    return Status::kByte;
  }
}
