#include "drivers/gatewaylink/ending.h"

#include <algorithm>
#include <chrono>

#include "hostlink/globals.h"
#include "runtime/event_loop.h"

namespace vera {
namespace {

// How long one turn of a pause runs before it looks again.
constexpr int kPauseSliceMs = 20;

}  // namespace

bool Ending() { return Globals::DoQuit; }

void Pause(int ms) {
  const auto end = rt::Clock::now() + std::chrono::milliseconds(ms);
  while (!Ending()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - rt::Clock::now()).count();
    if (left <= 0) return;
    rt::DoEvents(static_cast<int>(std::min<long long>(left, kPauseSliceMs)));
  }
}

}  // namespace vera
