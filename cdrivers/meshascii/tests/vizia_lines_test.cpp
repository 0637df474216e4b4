// The interface's line form as the driver's reader cuts it; how lines are
// cut in general (reads, over-long lines) is the line reader's own table.
#include "cdrivers/meshascii/vizia_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/line_reader.h"

namespace {

struct Fed {
  std::vector<std::string> lines;
  int oversized = 0;
  std::size_t waiting = 0;
};

// Feeds the chunks to one reader, as separate reads would.
Fed Feed(const std::vector<std::string>& chunks) {
  rt::LineReader reader(kViziaLines);
  Fed fed;
  for (const auto& chunk : chunks) {
    for (const char c : chunk) {
      switch (reader.AddByte(c)) {
        case rt::LineReader::Step::kNone: break;
        case rt::LineReader::Step::kLine: fed.lines.emplace_back(reader.Line()); break;
        case rt::LineReader::Step::kOverLong: ++fed.oversized; break;
      }
    }
  }
  fed.waiting = reader.Pending().size();
  return fed;
}

TEST(ViziaLinesTest, LinesEndWithTheLineFeed) {
  const Fed fed = Feed({"<E000\r\n<X0", "00\r\n<N007L255\r\n<N0"});
  EXPECT_EQ(fed.lines, (std::vector<std::string>{"<E000\r\n", "<X000\r\n", "<N007L255\r\n"}));
  EXPECT_EQ(fed.oversized, 0);
  EXPECT_EQ(fed.waiting, 3u);
}

TEST(ViziaLinesTest, EightyBytesIsTheLongestLine) {
  const std::string longest = std::string(79, 'a') + "\n";
  const Fed fits = Feed({longest});
  EXPECT_EQ(fits.lines, std::vector<std::string>{longest});
  EXPECT_EQ(fits.oversized, 0);

  const Fed over = Feed({std::string(80, 'a') + "\n"});
  EXPECT_TRUE(over.lines.empty());
  EXPECT_EQ(over.oversized, 1);
}

}  // namespace
