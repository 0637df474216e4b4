// The fake controller's end of the pseudo-terminal that stands in for the
// driver's serial port in in-process tests, and the controller's timing at
// a tenth of real time (its ACK wait of 1.6 s is 160 ms; its pauses before
// the three retransmissions of 1.1, 2.1 and 3.1 s are 110, 210 and 310 ms).
#pragma once

#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "runtime/unique_fd.h"

namespace zwtest {

inline constexpr std::chrono::milliseconds kAckWait{160};
inline constexpr std::chrono::milliseconds kPauseBase{10};
inline constexpr std::chrono::milliseconds kPauseStep{100};

// The controller's end of the pseudo-terminal, opened raw as the driver's
// serial port would be.
inline rt::UniqueFd OpenRaw(const std::string& path) {
  rt::UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios settings{};
  if (fd.valid() && tcgetattr(fd.get(), &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(fd.get(), TCSANOW, &settings);
  }
  return fd;
}

}  // namespace zwtest
