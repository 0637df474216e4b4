// Line speeds for which the terminal interface has no constant are set as a
// plain number through the kernel's second termios interface. It lives in
// its own file because its header cannot be included with <termios.h>.
#pragma once

// Sets input and output speed of the open port `fd` to `baud`; answers
// whether the kernel took it.
bool SetCustomSpeed(int fd, unsigned baud);
// The output speed of `fd` as a number, or 0 when it cannot be read.
unsigned ReadOutputSpeed(int fd);
