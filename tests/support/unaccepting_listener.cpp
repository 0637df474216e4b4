#include "tests/support/unaccepting_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "tests/support/loopback.h"

namespace testsupport {

UnacceptingListener::UnacceptingListener() {
  using namespace std::chrono_literals;
  listener_ = ListenOnLoopback(0, port_);
  // A backlog of 0 holds one finished handshake; once it is taken the kernel
  // drops every further one.
  if (!listener_.valid() || ::listen(listener_.get(), 0) != 0) return;
  constexpr int kMostFillers = 8;
  while (static_cast<int>(fillers_.size()) < kMostFillers) {
    UniqueFd filler = ConnectToLoopback(port_, 300ms);
    if (!filler.valid()) {
      full_ = !fillers_.empty();
      return;
    }
    fillers_.push_back(std::move(filler));
  }
}

}  // namespace testsupport
