// The chunked byte run the device queue keeps its lines in: bytes come out
// in the order they went in, across chunk edges, and it holds no more
// chunks than its bytes need.
#include "runtime/byte_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rt {
namespace {

constexpr size_t kChunk = ByteChain::kChunkBytes;

std::string Pattern(size_t bytes, char first = 'a') {
  std::string text(bytes, ' ');
  for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

// What Front describes, joined.
std::string FrontBytes(const ByteChain& chain, size_t most, int count = 64) {
  std::vector<iovec> pieces(static_cast<size_t>(count));
  const int made = chain.Front(most, pieces.data(), count);
  std::string joined;
  for (int i = 0; i < made; ++i) joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  return joined;
}

TEST(ByteChainTest, BytesLeaveInOrderAcrossChunkEdges) {
  struct Case {
    const char* name;
    size_t offset;  // bytes appended and taken first
    size_t bytes;
  };
  const Case cases[] = {
      {"within one chunk", 0, 100},
      {"exactly one chunk", 0, kChunk},
      {"one past a chunk", 0, kChunk + 1},
      {"starting one before an edge", kChunk - 1, 3},
      {"several chunks from the middle of one", kChunk / 2, 3 * kChunk + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteChain chain;
    chain.Append(std::string(c.offset, 'x'));
    chain.Consume(c.offset);
    const std::string text = Pattern(c.bytes);
    chain.Append(text.substr(0, c.bytes / 2));
    chain.Append(text.substr(c.bytes / 2));
    ASSERT_EQ(chain.Size(), c.bytes);
    EXPECT_EQ(FrontBytes(chain, SIZE_MAX), text);
    EXPECT_EQ(FrontBytes(chain, 5), text.substr(0, 5));
    EXPECT_EQ(chain.Take(c.bytes / 3), text.substr(0, c.bytes / 3));
    EXPECT_EQ(FrontBytes(chain, SIZE_MAX), text.substr(c.bytes / 3));
  }
}

TEST(ByteChainTest, FrontStopsAtThePiecesItIsGiven) {
  ByteChain chain;
  chain.Append(Pattern(3 * kChunk));
  iovec pieces[2];
  ASSERT_EQ(chain.Front(SIZE_MAX, pieces, 2), 2);
  EXPECT_EQ(pieces[0].iov_len + pieces[1].iov_len, 2 * kChunk);
}

TEST(ByteChainTest, KeepFirstDropsTheRestAndItsChunks) {
  ByteChain chain;
  const std::string text = Pattern(5 * kChunk);
  chain.Append(text);
  chain.KeepFirst(kChunk + 10);
  EXPECT_EQ(FrontBytes(chain, SIZE_MAX), text.substr(0, kChunk + 10));
  EXPECT_EQ(chain.Footprint(), 2 * kChunk);
  chain.Append("tail");
  EXPECT_EQ(chain.Take(SIZE_MAX), text.substr(0, kChunk + 10) + "tail");
}

// What the chain holds follows its bytes: a run that was large and is
// taken leaves one chunk for the next bytes, not the run's chunks.
TEST(ByteChainTest, HoldsNoMoreChunksThanItsBytesNeed) {
  ByteChain chain;
  for (int round = 0; round < 3; ++round) {
    chain.Append(Pattern(64 * kChunk));
    EXPECT_LE(chain.Footprint(), 65 * kChunk);
    while (chain.Size() > 0) {
      chain.Consume(1000);
      EXPECT_LE(chain.Footprint(), chain.Size() + 2 * kChunk);
    }
    EXPECT_LE(chain.Footprint(), kChunk);
  }
}

}  // namespace
}  // namespace rt
