#include "cdrivers/common/device_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"

namespace {

// Makes the descriptor non-blocking for as long as it lives, so that a
// write takes only what the device has room for; the flags are put back.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlockingScope() {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  int fd_;
  int flags_;
};

enum class Room { kReady, kNone, kFailed };

// Waits up to `wait` for the device to take bytes again, watching the host
// meanwhile; a device already given up on is only looked at.
Room WaitForRoom(int fd, std::chrono::milliseconds wait, bool onlyLook) {
  const DeviceWait room = onlyLook ? LookAtDevice(fd, POLLOUT) : WaitOnDevice(fd, POLLOUT, wait);
  switch (room.end) {
    case DeviceWaitEnd::kReady: return (room.revents & POLLOUT) != 0 ? Room::kReady : Room::kFailed;
    case DeviceWaitEnd::kTimedOut: return Room::kNone;
    case DeviceWaitEnd::kFailed: return Room::kFailed;
  }
  return Room::kFailed;
}

// "5 seconds", or "200 ms" for a wait of no whole seconds.
std::string DurationText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 != 0) return std::to_string(wait.count()) + " ms";
  return std::to_string(wait.count() / 1000) + " seconds";
}

}  // namespace

bool DescriptorDevice::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return false;
  const std::size_t total = count;
  const NonBlockingScope nonBlocking(fd_.get());
  while (count > 0) {
    const ssize_t written = write(fd_.get(), bytes, count);
    if (written > 0) {
      if (stalled_) LogMessage("Device write: the device takes data again", kLogInfo);
      stalled_ = false;
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitingForRoom_ = true;
      const Room room = WaitForRoom(fd_.get(), writeStall_, stalled_);
      waitingForRoom_ = false;
      if (room == Room::kReady) continue;
      if (room == Room::kFailed) return false;
      // One line for the stall, not one for every write given up during it.
      if (!stalled_) {
        LogMessage("Device write given up: the device took nothing for " + DurationText(writeStall_) + ", " +
                       std::to_string(total) + " bytes not sent whole",
                   kLogError);
      }
      stalled_ = true;
      return false;
    }
    return false;
  }
  return true;
}
