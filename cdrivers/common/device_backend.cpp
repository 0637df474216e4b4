#include "cdrivers/common/device_backend.h"

#include <unistd.h>

#include <cerrno>

bool DescriptorDevice::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return false;
  while (count > 0) {
    const ssize_t written = write(fd_.get(), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}
