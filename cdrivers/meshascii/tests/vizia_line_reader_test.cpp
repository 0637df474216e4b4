/*
 * Drives cViziaLineReader one byte at a time and checks the lines it yields, its oversized reports
 * and the bytes still waiting at the end. Feed runs all chunks through one reader, so a line may
 * start in one chunk and end in another.
 */
#include "cdrivers/meshascii/vizia_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fed {
  std::vector<std::string> lines;
  int oversized = 0;
  std::size_t waiting = 0;
};

// Feeds the chunks to one reader, as separate reads would.
Fed Feed(const std::vector<std::string>& chunks) {
  cViziaLineReader reader;
  Fed fed;
  for (const auto& chunk : chunks) {
    for (const char c : chunk) {
      switch (reader.Add(static_cast<std::uint8_t>(c))) {
        case cViziaLineReader::Step::kNone: break;
        // Line() is a view into the reader's buffer, which later bytes overwrite, so the text is
        // copied out here.
        case cViziaLineReader::Step::kLine: fed.lines.emplace_back(reader.Line()); break;
        case cViziaLineReader::Step::kOversized: ++fed.oversized; break;
      }
    }
  }
  fed.waiting = reader.Count();
  return fed;
}

TEST(ViziaLineReaderTest, LinesEndWithTheLineFeed) {
  // "<X0" and "00\r\n" join into one line across the chunks; the unfinished "<N0" leaves three
  // bytes waiting.
  const Fed fed = Feed({"<E000\r\n<X0", "00\r\n<N007L255\r\n<N0"});
  EXPECT_EQ(fed.lines, (std::vector<std::string>{"<E000\r\n", "<X000\r\n", "<N007L255\r\n"}));
  EXPECT_EQ(fed.oversized, 0);
  EXPECT_EQ(fed.waiting, 3u);
}

TEST(ViziaLineReaderTest, EightyBytesIsTheLongestLine) {
  const std::string longest = std::string(79, 'a') + "\n";
  const Fed fits = Feed({longest});
  EXPECT_EQ(fits.lines, std::vector<std::string>{longest});
  EXPECT_EQ(fits.oversized, 0);

  // The 80th 'a' already fills the limit, so the line feed after it only ends the skipping and
  // yields no line.
  const Fed over = Feed({std::string(80, 'a') + "\n"});
  EXPECT_TRUE(over.lines.empty());
  EXPECT_EQ(over.oversized, 1);
}

TEST(ViziaLineReaderTest, OversizedLineIsDroppedUpToItsLineFeed) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
  };
  // Five bytes over the limit of 80, so a tail remains that must not surface as a line of its own.
  const std::string junk(85, 'x');
  const Case cases[] = {
      {"one read", {junk + "\n<N007L255\r\n"}},
      {"tail in a later read", {junk.substr(0, 80), junk.substr(80) + "\n", "<N007L255\r\n"}},
      {"line feed read on its own", {junk, "\n<N007L255\r\n"}},
  };
  for (const auto& c : cases) {
    const Fed fed = Feed(c.chunks);
    EXPECT_EQ(fed.oversized, 1) << c.name;
    EXPECT_EQ(fed.lines, std::vector<std::string>{"<N007L255\r\n"}) << c.name;
  }
}

TEST(ViziaLineReaderTest, EightyFiveBytesWithoutLineFeedAreReportedOnce) {
  const Fed fed = Feed({std::string(85, 'y')});
  EXPECT_EQ(fed.oversized, 1);
  EXPECT_TRUE(fed.lines.empty());
  // The count is cleared at byte 80 and the five skipped bytes are not counted.
  EXPECT_EQ(fed.waiting, 0u);
}

}  // namespace
