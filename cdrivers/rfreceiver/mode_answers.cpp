#include "cdrivers/rfreceiver/mode_answers.h"

#include <algorithm>

namespace {

// The answer of some firmware to every mode command.
constexpr std::uint8_t kOtherModeAnswer = 0x41;

}  // namespace

void cModeAnswers::Expect(std::uint8_t mode) {
  if (count_ == kMostAwaited) {
    std::copy(modes_.begin() + 1, modes_.end(), modes_.begin());
    --count_;
  }
  modes_[count_++] = mode;
  bytesSinceCommand_ = 0;
}

bool cModeAnswers::Take(std::uint8_t byte, bool atFrameStart) {
  if (count_ == 0) return false;
  if (++bytesSinceCommand_ > kModeAnswerWithinBytes) {
    Forget();
    return false;
  }
  if (!atFrameStart) return false;
  const auto awaited = modes_.begin() + static_cast<std::ptrdiff_t>(count_);
  const auto answered = byte == kOtherModeAnswer ? modes_.begin() : std::find(modes_.begin(), awaited, byte);
  if (answered == awaited) return false;
  // The commands after the one answered are still awaited, oldest first.
  std::copy(answered + 1, awaited, modes_.begin());
  count_ = static_cast<std::size_t>(awaited - (answered + 1));
  return true;
}
