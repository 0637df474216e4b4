// Something to run later, kept so that many of them waiting cost little.
// Its compact form is a plain function and the bytes it is run with: a
// queue stores those bytes beside others and counts every one of them.
// Any other callable is kept as a std::function.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace rt {

class PendingAction {
 public:
  using Plain = void (*)(std::string_view bytes);

  PendingAction() = default;
  PendingAction(std::nullptr_t) {}  // NOLINT: an empty action reads as nothing
  // Any callable taking no arguments.
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PendingAction> &&
                                                    !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                                    std::is_invocable_v<std::decay_t<F>&>>>
  PendingAction(F&& callable) : callable_(std::forward<F>(callable)) {}  // NOLINT: lambdas convert
  // `plain(bytes)` when run.
  PendingAction(Plain plain, std::string bytes) : plain_(plain), bytes_(std::move(bytes)) {}

  explicit operator bool() const { return plain_ != nullptr || static_cast<bool>(callable_); }
  void operator()() const {
    if (plain_ != nullptr) {
      plain_(bytes_);
    } else if (callable_) {
      callable_();
    }
  }

  // The compact form's parts; null and empty for a callable.
  Plain plain() const { return plain_; }
  const std::string& bytes() const { return bytes_; }
  // The callable, left empty here; empty for the compact form.
  std::function<void()> TakeCallable() { return std::exchange(callable_, {}); }

 private:
  Plain plain_ = nullptr;
  std::string bytes_;
  std::function<void()> callable_;
};

}  // namespace rt
