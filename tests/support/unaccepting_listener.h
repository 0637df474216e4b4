// A loopback listener whose accept queue is full and that never accepts: a
// connection to it is neither made nor refused, the handshake simply goes
// unanswered (as with a host too busy to accept). The queue is filled with
// connections of its own at construction.
#pragma once

#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {

class UnacceptingListener {
 public:
  UnacceptingListener();

  // False when the queue could not be filled: a connect would not hang.
  bool IsFull() const { return full_; }
  int Port() const { return port_; }

 private:
  UniqueFd listener_;
  std::vector<UniqueFd> fillers_;
  int port_ = 0;
  bool full_ = false;
};

}  // namespace testsupport
