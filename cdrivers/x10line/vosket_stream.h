// The interface's bytes as one command's handshake reads them. The
// powerline does not wait for the driver: a report the interface hears
// ("x" ... carriage return) may come where the acknowledgement or the echo
// was due. Such bytes go to the report reader, as they would from the loop,
// and the handshake sees only the rest.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "cdrivers/common/device_backend.h"

// Offered every byte read during a handshake: takes the bytes of a report
// and answers whether it took this one.
using VosketReportTap = std::function<bool(std::uint8_t byte)>;

class cVosketStream {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Status { kByte, kTimedOut, kFailed, kClosed };
  struct Next {
    Status status;
    std::uint8_t byte = 0;
  };

  cVosketStream(DeviceBackend& device, VosketReportTap reports) : device_(device), reports_(std::move(reports)) {}

  // The next byte that is not a report's, waiting until `deadline` (and no
  // longer, however many report bytes keep coming) while the host is
  // watched (host_watch.h). A read
  // takes at most `atMost` bytes, so that nothing past what the handshake
  // expects is taken from the loop. Every read is dumped in debug mode.
  Next Read(Clock::time_point deadline, std::size_t atMost = 1);
  // The byte comes again from the next Read.
  void PutBack(std::uint8_t byte) { putBack_ = byte; }

 private:
  // Fills the buffer with one read; the status when nothing came.
  Status Fill(Clock::time_point deadline, std::size_t atMost);

  DeviceBackend& device_;
  VosketReportTap reports_;
  std::optional<std::uint8_t> putBack_;
  std::array<std::uint8_t, 40> buffer_{};  // within what one hex dump shows
  std::size_t filled_ = 0;
  std::size_t taken_ = 0;
};
