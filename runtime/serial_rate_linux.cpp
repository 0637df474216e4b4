/*
 * Sets and reads line speeds through Linux's termios2 calls, which carry the rate as a plain
 * number. The kernel's termbits.h defines its own termios, so <termios.h> cannot be included here.
 */
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "runtime/serial_other_rate.h"

namespace rt {

std::optional<int> SetOtherRate(int fd, int baud) {
  if (baud <= 0) {
    errno = EINVAL;
    return std::nullopt;
  }
  termios2 settings{};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  // Both speed fields, output and input, become BOTHER, which makes the kernel use the numbers in
  // c_ospeed and c_ispeed.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baud);
  settings.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &settings) != 0) return std::nullopt;
  // Read back because a driver may settle on a nearby rate.
  termios2 check{};
  if (::ioctl(fd, TCGETS2, &check) != 0) return std::nullopt;
  return static_cast<int>(check.c_ospeed);
}

std::optional<int> OtherRateOf(int fd) {
  termios2 settings{};
  if (::ioctl(fd, TCGETS2, &settings) != 0 || (settings.c_cflag & CBAUD) != BOTHER) return std::nullopt;
  return static_cast<int>(settings.c_ospeed);
}

}  // namespace rt
