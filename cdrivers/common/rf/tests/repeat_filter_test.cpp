#include "cdrivers/common/rf/repeat_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/rf/tests/fake_clock.h"

namespace {

enum class Event { kKeyed, kSecurity, kRaw, kQuietSecond, kStealthOff, kStealthOn };

struct Step {
  int afterMs;
  Event event;
  char code;  // "a", "b" or "c": which key or frame
  bool reported;
};

RfKey KeyOf(char code) { return RfKey{'0', static_cast<std::uint8_t>(code == 'a' ? '0' : '1'), '2'}; }

std::vector<std::uint8_t> FrameOf(char code) {
  if (code == 'a') return {0x60, 0x9F, 0x00};
  if (code == 'b') return {0x60, 0x9F, 0x01};
  return {0x60, 0x9F};  // "c": the start of "a"
}

// Runs the steps through one filter; every report that passes is taken as
// written to the host.
void RunSteps(const std::vector<Step>& steps, const std::string& name) {
  FakeClock clock;
  cRepeatFilter filter(clock.Source());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    clock.Advance(std::chrono::milliseconds(step.afterMs));
    bool reported = false;
    switch (step.event) {
      case Event::kKeyed:
        reported = filter.PassKeyed(KeyOf(step.code));
        if (reported) filter.KeyedSent();
        break;
      case Event::kSecurity:
        reported = filter.PassSecurity(KeyOf(step.code));
        if (reported) filter.SecuritySent();
        break;
      case Event::kRaw: {
        const auto frame = FrameOf(step.code);
        reported = filter.PassRaw(frame);
        if (reported) filter.RawReported(frame);
        break;
      }
      case Event::kQuietSecond: filter.QuietReset(); break;
      case Event::kStealthOff: filter.LeaveStealth(); break;
      case Event::kStealthOn: filter.EnterStealth(); break;
    }
    EXPECT_EQ(reported, step.reported) << name << ", step " << i;
  }
}

TEST(RepeatFilterTest, StealthModeReportsTheSecondReceptionOncePerWindow) {
  RunSteps({{0, Event::kKeyed, 'a', false},
       {50, Event::kKeyed, 'a', true},
       {100, Event::kKeyed, 'a', false},   // inside the window
       {550, Event::kKeyed, 'a', true},    // the window has run out
       {100, Event::kKeyed, 'b', false},   // a new code starts over
       {50, Event::kKeyed, 'b', true},
       {0, Event::kQuietSecond, 0, false},
       {0, Event::kKeyed, 'b', false}},    // after a quiet second nothing is a repeat
      "stealth");
}

TEST(RepeatFilterTest, NormalModeReportsTheFirstReceptionAndDropsRepeatsInTheWindow) {
  RunSteps({{0, Event::kStealthOff, 0, false},
       {0, Event::kKeyed, 'a', true},
       {100, Event::kKeyed, 'a', false},
       {499, Event::kKeyed, 'a', false},   // 599 ms after the report
       {1, Event::kKeyed, 'a', true},      // 600 ms: the window has run out
       {10, Event::kKeyed, 'b', true},     // a new code goes at once
       {0, Event::kQuietSecond, 0, false},
       {0, Event::kKeyed, 'b', true}},
      "normal");
}

TEST(RepeatFilterTest, EnteringStealthForgetsTheLastReport) {
  RunSteps({{0, Event::kStealthOff, 0, false},
       {0, Event::kKeyed, 'a', true},
       {0, Event::kStealthOn, 0, false},
       {10, Event::kKeyed, 'a', true}},    // same code, but no report counts as sent any more
      "enter stealth");
}

TEST(RepeatFilterTest, SecurityCodesAreReportedOnTheirSecondReception) {
  RunSteps({{0, Event::kStealthOff, 0, false},  // stealth plays no part
       {0, Event::kSecurity, 'a', false},
       {50, Event::kSecurity, 'a', true},
       {100, Event::kSecurity, 'a', false},
       {500, Event::kSecurity, 'a', true},
       {700, Event::kSecurity, 'b', false},
       {10, Event::kSecurity, 'a', false}, // "b" came between: "a" is new again
       {10, Event::kSecurity, 'a', true}},
      "security");
}

TEST(RepeatFilterTest, RawFramesEqualToTheLastReportAreDroppedUntilAQuietSecond) {
  RunSteps({{0, Event::kRaw, 'a', true},
       {10, Event::kRaw, 'a', false},
       {5000, Event::kRaw, 'a', false},    // the window is not consulted
       {0, Event::kRaw, 'c', true},        // shorter: a different frame
       {0, Event::kRaw, 'a', true},
       {0, Event::kRaw, 'b', true},
       {0, Event::kQuietSecond, 0, false},
       {0, Event::kRaw, 'b', true}},
      "raw");
}

TEST(RepeatFilterTest, QuietSecondKeepsTheLastUnit) {
  FakeClock clock;
  cRepeatFilter filter(clock.Source());
  EXPECT_EQ(filter.LastKey().unit, '0');  // unit 1 before any code
  filter.PassKeyed(RfKey{'3', '7', '2'});
  filter.QuietReset();
  EXPECT_EQ(filter.LastKey(), (RfKey{0, '7', 0}));
}

}  // namespace
