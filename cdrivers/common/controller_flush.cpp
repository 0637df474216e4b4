/*
 * Waits once for bytes on the port and throws away a single read of them; the caller is not told
 * how it went.
 */
#include "cdrivers/common/controller_flush.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"

void ZWInit(int fd, std::chrono::milliseconds wait, std::size_t most) {
  const DeviceWait waited = WaitOnDevice(fd, POLLIN, wait);
  if (waited.end == DeviceWaitEnd::kFailed) {
    LogDebug("Undocumented port status on startup !");
    return;
  }
  if (waited.end == DeviceWaitEnd::kTimedOut) {
    LogDebug("Timed out waiting for controller flush");
    return;
  }
  // Has room for at least one byte, since a read of size 0 would return 0 and pass for a closed
  // port.
  std::vector<std::uint8_t> dropped(most == 0 ? 1 : most);
  ssize_t got;
  do {
    got = read(fd, dropped.data(), dropped.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) LogDebug("Connection was closed by port !");
}
