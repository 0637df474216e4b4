#include <gtest/gtest.h>

#include <set>

#include "drivers/common/startup_options.h"

namespace framework {
namespace {

TEST(RandomStartDelayMs, DrawsWithinTheRangeBothEndsIncluded) {
  struct Case {
    int min_ms;
    int max_ms;
  };
  const Case cases[] = {{100, 3000}, {0, 1}, {7, 7}};
  for (const auto& c : cases) {
    std::set<int> drawn;
    for (int i = 0; i < 400; ++i) {
      const int ms = RandomStartDelayMs(c.min_ms, c.max_ms);
      ASSERT_GE(ms, c.min_ms);
      ASSERT_LE(ms, c.max_ms);
      drawn.insert(ms);
    }
    // A range of two values shows both of them in 400 draws unless the
    // source is broken (the chance is 2 in 2^400).
    if (c.max_ms - c.min_ms == 1) {
      EXPECT_EQ(drawn.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace framework
