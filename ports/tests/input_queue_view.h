// A second descriptor on a pseudo-terminal's device side. Both share one
// input queue, so it shows whether bytes from the device wait unread.
#pragma once

#include <fcntl.h>
#include <poll.h>

#include <string>

#include "tests/support/unique_fd.h"

namespace portstest {

class InputQueueView {
 public:
  explicit InputQueueView(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  bool Valid() const { return fd_.valid(); }
  bool WaitForInput(int timeout_ms = 5000) {
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }
  bool HasInput() { return WaitForInput(0); }

 private:
  testsupport::UniqueFd fd_;
};

}  // namespace portstest
