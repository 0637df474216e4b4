// The table of tags in range: arrival, renewal, time-out and its bound.
#include "drivers/tagreader/tag_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagreader {
namespace {

using Tags = std::vector<std::string>;

// See reports an arrival by tag text, so a second "A" one second later is no arrival while "B" at
// that same moment is. The repeat adds no entry, which leaves A, B and the empty tag: three.
TEST(TagTable, OnlyTheFirstSightingIsAnArrival) {
  TagTable table;
  EXPECT_TRUE(table.See("A", 100.0).arrived);
  EXPECT_FALSE(table.See("A", 101.0).arrived);
  EXPECT_TRUE(table.See("B", 101.0).arrived);
  EXPECT_TRUE(table.See("", 101.0).arrived) << "the empty tag is a tag like any other";
  EXPECT_EQ(table.Size(), 3u);
}

// A tag goes only when its age is strictly greater than the time-out. Seen at 100 and swept at 110
// with a time-out of 10, the age equals the limit and the tag stays; with a time-out of -1 even an
// age of 0 is over the limit.
TEST(TagTable, SweepTakesOutOnlyTagsOlderThanTheTimeOut) {
  struct Case {
    const char* name;
    double lastSeen;
    double now;
    double timeout;
    bool gone;
  };
  const Case cases[] = {
      {"exactly the time-out stays", 100.0, 110.0, 10, false},
      {"just past the time-out goes", 100.0, 110.001, 10, true},
      {"well within stays", 100.0, 104.1, 10, false},
      {"time-out 0: any older sighting goes", 100.0, 100.001, 0, true},
      {"time-out 0: a sighting at the sweep's moment stays", 100.0, 100.0, 0, false},
      {"negative time-out: even now goes", 100.0, 100.0, -1, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own table, so a tag that one case leaves behind cannot change the next.
    TagTable table;
    table.See("T", c.lastSeen);
    EXPECT_EQ(table.Sweep(c.now, c.timeout), c.gone ? Tags{"T"} : Tags{}) << c.name;
    EXPECT_EQ(table.Contains("T"), !c.gone) << c.name;
  }
}

// The age counts from the latest sighting, 108. At 115 that is 7 and the tag stays, though 15 have
// passed since the first sighting; at 118.5 it is 10.5 and the tag goes.
TEST(TagTable, EverySightingRenewsTheTag) {
  TagTable table;
  table.See("A", 100.0);
  table.See("A", 108.0);
  EXPECT_EQ(table.Sweep(115.0, 10), Tags{});
  EXPECT_EQ(table.Sweep(118.5, 10), Tags{"A"});
}

// The tags go in as C, A, B, so neither the order of arrival nor that of age gives the expected A,
// B, C. The second sweep at the same moment finds nothing, because the first one removed what it
// reported.
TEST(TagTable, OneSweepReportsEveryTimedOutTagOnceInTextOrder) {
  TagTable table;
  table.See("C", 1.0);
  table.See("A", 2.0);
  table.See("KEEP", 20.0);
  table.See("B", 3.0);
  EXPECT_EQ(table.Sweep(20.0, 10), (Tags{"A", "B", "C"}));
  EXPECT_EQ(table.Sweep(20.0, 10), Tags{});
  EXPECT_TRUE(table.Contains("KEEP"));
}

TEST(TagTable, ATagSeenAgainAfterItWentArrivesAgain) {
  TagTable table;
  table.See("A", 0.0);
  ASSERT_EQ(table.Sweep(11.0, 10), Tags{"A"});
  EXPECT_TRUE(table.See("A", 12.0).arrived);
}

// Renewal decides who goes: A was added first but was seen again at 6.0, which leaves B, last seen
// at 1.0, as the oldest of the three.
TEST(TagTable, AFullTableGivesUpTheTagSeenLongestAgo) {
  TagTable table(3);
  table.See("A", 5.0);
  table.See("B", 1.0);
  table.See("C", 3.0);
  table.See("A", 6.0);  // renewing makes no room and takes none
  const auto sighting = table.See("D", 7.0);
  EXPECT_TRUE(sighting.arrived);
  // This must be fatal, since the next line dereferences the optional.
  ASSERT_TRUE(sighting.evicted);
  EXPECT_EQ(*sighting.evicted, "B");
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_FALSE(table.Contains("B"));
  EXPECT_FALSE(table.See("D", 8.0).evicted) << "a known tag never pushes another out";
}

TEST(TagTable, EndlessMadeUpTagsKeepTheTableAtItsCapacity) {
  TagTable table;
  size_t evicted = 0;
  for (size_t i = 0; i < TagTable::kDefaultCapacity * 3; ++i) {
    // Each name is new and each time later than the last. The first third of the calls fills the
    // table, and each later call pushes out one tag, adding 1 to the count.
    evicted += table.See("noise" + std::to_string(i), static_cast<double>(i)).evicted.has_value();
  }
  EXPECT_EQ(table.Size(), TagTable::kDefaultCapacity);
  EXPECT_EQ(evicted, TagTable::kDefaultCapacity * 2);
  // The newest stay.
  EXPECT_TRUE(table.Contains("noise" + std::to_string(TagTable::kDefaultCapacity * 3 - 1)));
  EXPECT_FALSE(table.Contains("noise0"));
}

}  // namespace
}  // namespace tagreader
