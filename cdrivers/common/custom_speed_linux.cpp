/*
 * Reads the port's settings, changes the speed fields and writes them back, so the other line
 * settings stay as they were.
 */
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "cdrivers/common/custom_speed.h"

bool SetCustomSpeed(int fd, unsigned baud) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
  settings.c_cflag |= BOTHER << IBSHIFT;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &settings) != 0) return false;
  // A serial driver may settle on another rate without reporting an error, hence the read-back.
  termios2 check{};
  return ioctl(fd, TCGETS2, &check) == 0 && check.c_ospeed == baud;
}

unsigned ReadOutputSpeed(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}
