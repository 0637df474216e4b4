// Cutting tags out of the reader's byte stream: tables of chunks in, tags
// and what stays pending out.
#include "drivers/tagreader/tag_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagreader {
namespace {

using namespace std::string_literals;
using Tags = std::vector<std::string>;

// `pending` is compared once, after the last chunk, and `noise` is the sum over all chunks. Its
// default of 0 lets the Orvo rows leave it out.
struct FrameCase {
  const char* name;
  std::vector<std::string> chunks;  // fed in order; tags of all chunks collected
  Tags tags;
  std::string pending;  // what waits for more bytes afterwards
  size_t noise = 0;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ParallaxFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ParallaxFrames, CutsEveryCompleteFrame) {
  const FrameCase& c = GetParam();
  std::string pending;
  Tags tags;
  size_t noise = 0;
  for (const auto& chunk : c.chunks) {
    pending += chunk;
    // The cutter takes `pending` by reference and removes what it has used up, so the same buffer
    // must be carried from chunk to chunk. With "\n01234" nothing is cut and all six bytes stay;
    // "56789\r" then completes the tag and leaves the buffer empty.
    const CutTags cut = CutParallaxFrames(pending);
    tags.insert(tags.end(), cut.tags.begin(), cut.tags.end());
    noise += cut.noiseBytes;
  }
  EXPECT_EQ(tags, c.tags);
  EXPECT_EQ(pending, c.pending);
  EXPECT_EQ(noise, c.noise);
}

// The cutter does not judge whether a tag is valid: "A" and the empty tag come out here, and the
// reader rejects them later. Outside a frame each byte is noise, a lone carriage return included,
// so "abc\r" counts 4. Inside a frame a line feed is plain data and does not start a new frame.
INSTANTIATE_TEST_SUITE_P(
    Table, ParallaxFrames,
    ::testing::Values(
        FrameCase{"OneFrameAfterStrayBytes", {"xy\n0123456789\r"}, {"0123456789"}, "", 2},
        FrameCase{"SplitOverTwoChunks", {"\n01234", "56789\r"}, {"0123456789"}, "", 0},
        FrameCase{"SplitBeforeTheLineFeed", {"ab", "\n0415ABCDEF\r"}, {"0415ABCDEF"}, "", 2},
        FrameCase{"TwoFramesInOneChunkInOrder", {"\n0000000001\r\n0000000002\r"}, {"0000000001", "0000000002"}, "", 0},
        FrameCase{"NoiseBetweenFrames", {"\nA\r\x01\xff zz\nB\r"s}, {"A", "B"}, "", 5},
        FrameCase{"OpenFrameWaits", {"\n0123"}, {}, "\n0123", 0}, FrameCase{"NothingButNoise", {"abc\r"}, {}, "", 4},
        FrameCase{"BlanksAroundTheIdentifierGo", {"\n  0F00 \t\r"}, {"0F00"}, "", 0},
        FrameCase{"LineFeedThenCarriageReturnIsTheEmptyTag", {"\n\r"}, {""}, "", 0},
        FrameCase{"BlanksOnlyAreTheEmptyTag", {"\n   \r"}, {""}, "", 0},
        FrameCase{"ALostCarriageReturnJoinsTwoFrames", {"\nAB\n0123456789\r"}, {"AB\n0123456789"}, "", 0},
        FrameCase{"ZeroBytesInsideAreKept", {"\nA\0B\r"s}, {"A\0B"s}, "", 0}, FrameCase{"EmptyChunk", {""}, {}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class OrvoFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(OrvoFrames, CutsEveryBlankEndedToken) {
  const FrameCase& c = GetParam();
  std::string pending;
  Tags tags;
  for (const auto& chunk : c.chunks) {
    pending += chunk;
    const CutTags cut = CutOrvoFrames(pending);
    tags.insert(tags.end(), cut.tags.begin(), cut.tags.end());
    // No byte can lie outside an Orvo frame: whatever precedes a blank belongs to the identifier,
    // so noise stays 0 for every chunk.
    EXPECT_EQ(cut.noiseBytes, 0u);
  }
  EXPECT_EQ(tags, c.tags);
  EXPECT_EQ(pending, c.pending);
}

// The blank, 0x20, is the only delimiter, so "\x11\x20\x22 " yields 11 and 22, and two blanks in a
// row enclose an empty tag. Line ends and zero bytes are converted like any other byte.
INSTANTIATE_TEST_SUITE_P(
    Table, OrvoFrames,
    ::testing::Values(FrameCase{"TwoBytesAndABlank", {"\x12\x34 "}, {"1234"}, ""},
                      FrameCase{"SplitOverTwoChunks", {"\x01", "\xab "}, {"01AB"}, ""},
                      FrameCase{"TwoFramesInOneChunk", {"\x01\x02 \xfe\xff "}, {"0102", "FEFF"}, ""},
                      FrameCase{"TwoBlanksGiveTheEmptyTag", {"\x0a  "}, {"0A", ""}, ""},
                      FrameCase{"ABlankInsideTheIdentifierSplitsIt", {"\x11\x20\x22 "}, {"11", "22"}, ""},
                      FrameCase{"BytesAfterTheLastBlankWait", {"\x01 \x02\x03"}, {"01"}, "\x02\x03"},
                      FrameCase{"ZeroByteIsPartOfTheIdentifier", {"\x00\x7f "s}, {"007F"}, ""},
                      FrameCase{"LineEndsArePlainBytes", {"\r\n "}, {"0D0A"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeHex, TwoUpperCaseDigitsPerByteWithoutSeparators) {
  struct Case {
    std::string bytes;
    std::string hex;
  };
  // Each byte gives exactly two digits, so 0x0f keeps its leading zero. The bytes from 0x80 up
  // check that a signed char is not widened with its sign: 0xff must give FF.
  const Case cases[] = {
      {"", ""}, {"\x01\xab", "01AB"}, {"\x00"s, "00"}, {"\xff\x10\x0f", "FF100F"}, {"AZ", "415A"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeHex(c.bytes), c.hex) << c.hex;
}

TEST(PendingBound, OnlyMoreThanTheLimitIsDropped) {
  struct Case {
    size_t size;
    size_t dropped;
  };
  // At the limit everything is kept; one byte more and the whole buffer goes, not just the excess.
  // The return value is the number of bytes dropped, so the size left is either c.size or 0.
  const Case cases[] = {{0, 0}, {kMaxPendingBytes, 0}, {kMaxPendingBytes + 1, kMaxPendingBytes + 1}};
  for (const auto& c : cases) {
    std::string pending(c.size, 'x');
    EXPECT_EQ(DropOverlongPending(pending), c.dropped) << c.size;
    EXPECT_EQ(pending.size(), c.size - c.dropped) << c.size;
  }
}

}  // namespace
}  // namespace tagreader
