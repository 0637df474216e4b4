// What a host command runs once its work is done (its acknowledgement), and
// the bytes of the host's text it keeps until then (the packet id it will
// echo). A command that waits for the controller is weighed by everything
// it keeps, so that long packet ids fill a lane's bound as soon as long
// names do.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace vera {

class CommandDone {
 public:
  CommandDone() = default;
  template <typename Run>
    requires(std::invocable<Run&> && !std::same_as<std::decay_t<Run>, CommandDone>)
  CommandDone(Run run, size_t keptBytes = 0)  // NOLINT: any action converts, keeping nothing
      : run_(std::move(run)), keptBytes_(keptBytes) {}

  void operator()() const {
    if (run_) run_();
  }
  size_t KeptBytes() const { return keptBytes_; }

 private:
  std::function<void()> run_;
  size_t keptBytes_ = 0;
};

}  // namespace vera
