/*
 * Checks which bytes cModeAnswers takes as answers to mode commands and which it leaves to the
 * framer. The cases turn on where a byte stands, on the order of the commands and on how waiting
 * ends: by an answer, by too many bytes, by Forget or by newer commands pushing out the oldest.
 */
#include "cdrivers/rfreceiver/mode_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A received byte, with whether the framer was waiting for a bit count when it came.
struct Byte {
  std::uint8_t value;
  bool atFrameStart;
};

// Which of `bytes` were taken as answers, as 'y' and '-'.
std::string Taken(cModeAnswers& answers, const std::vector<Byte>& bytes) {
  std::string taken;
  for (const Byte& byte : bytes) taken += answers.Take(byte.value, byte.atFrameStart) ? 'y' : '-';
  return taken;
}

TEST(ModeAnswersTest, AnAnswerIsTakenOnlyWhereAFrameWouldBeginAndOnlyOnce) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> modes;
    std::vector<Byte> bytes;
    std::string taken;
  };
  // In the last case 0x29 matches the second command, which drops the first along with it, so the
  // 0x2C that follows is no answer.
  const Case cases[] = {
      {"nothing awaited", {}, {{0x2C, true}}, "-"},
      {"the mode byte", {0x2C}, {{0x2C, true}, {0x2C, true}}, "y-"},
      {"inside a frame it is frame data", {0x2C}, {{0x2C, false}, {0x2C, true}}, "-y"},
      {"some firmware's 41 answers any mode", {0x29}, {{0x41, true}, {0x29, true}}, "y-"},
      {"another mode's byte is a bit count", {0x29}, {{0x2C, true}, {0x29, true}}, "-y"},
      {"two commands, answered in turn", {0x2C, 0x29}, {{0x2C, true}, {0x29, true}, {0x2C, true}}, "yy-"},
      {"an unanswered command is passed over", {0x2C, 0x29}, {{0x29, true}, {0x2C, true}}, "y-"},
  };
  for (const auto& c : cases) {
    cModeAnswers answers;
    for (const std::uint8_t mode : c.modes) answers.Expect(mode);
    EXPECT_EQ(Taken(answers, c.bytes), c.taken) << c.name;
  }
}

TEST(ModeAnswersTest, NothingIsAwaitedPastTheReceiversQueueOrAfterAQuietSecond) {
  cModeAnswers late;
  late.Expect(0x2C);
  // Bytes inside a frame count too. These use up the limit exactly, so the next byte goes past it
  // and is refused although it matches.
  for (std::size_t at = 0; at < kModeAnswerWithinBytes; ++at) late.Take(0x00, false);
  EXPECT_FALSE(late.Take(0x2C, true)) << "past the queue";
  EXPECT_FALSE(late.Awaiting());
  // A new command waits afresh.
  late.Expect(0x2C);
  // Expect has set the byte count back to zero; Forget leaves it alone, so without that this byte
  // would still be past the limit.
  EXPECT_TRUE(late.Take(0x2C, true));

  cModeAnswers quiet;
  quiet.Expect(0x2C);
  quiet.Forget();
  EXPECT_FALSE(quiet.Take(0x2C, true));
}

TEST(ModeAnswersTest, CommandsPastTheBoundLeaveTheLatestAwaited) {
  cModeAnswers answers;
  answers.Expect(0x2C);
  // One 0x2C and four 0x29 make five commands for four places, so the last Expect pushes out the
  // 0x2C.
  for (std::size_t at = 0; at < cModeAnswers::kMostAwaited; ++at) answers.Expect(0x29);
  // The oldest command, E, is no longer awaited: its answer is a bit count.
  EXPECT_FALSE(answers.Take(0x2C, true));
  // Each answer settles only the oldest matching command, so it takes four to empty the list.
  for (std::size_t at = 0; at < cModeAnswers::kMostAwaited; ++at) EXPECT_TRUE(answers.Take(0x29, true)) << at;
  EXPECT_FALSE(answers.Awaiting());
}

}  // namespace
