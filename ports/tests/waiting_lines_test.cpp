// The compact queue of lines for the device: lines and their actions come
// out in order, a partly taken front line keeps its place, and the cost
// counts everything a waiting line keeps.
#include "ports/waiting_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace portstest {
namespace {

using ports::WaitingLines;

// What the compact actions of a test were run with, in order.
std::vector<std::string>& Ran() {
  // Built on first use and shared by the whole program, so a test that compares it has to clear it
  // first.
  static std::vector<std::string> ran;
  return ran;
}
// emplace_back copies the bytes into a string, so the record outlives the action they came from.
void Record(std::string_view bytes) { Ran().emplace_back(bytes); }

// Pairs a plain function with the bytes to call it with; a lambda given as an action is the
// callable kind, which is costed differently.
rt::PendingAction Compact(const std::string& bytes) { return {Record, bytes}; }

// The untaken bytes, joined.
std::string Untaken(const WaitingLines& lines) {
  // SIZE_MAX sets no limit on the bytes, and 64 pieces are plenty for the few lines a test queues.
  iovec pieces[64];
  const int count = lines.Front(SIZE_MAX, pieces, 64);
  std::string joined;
  for (int i = 0; i < count; ++i) joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  return joined;
}

// The system takes `bytes`: each action of a line taken whole runs.
void Take(WaitingLines& lines, size_t bytes) {
  for (;;) {
    // What the front line does not use is left for the next one. With 2 bytes of "a=1\r" gone,
    // taking 5 finishes that line with 2 and puts 3 into "bb=22\r", which is not done, so the loop
    // ends.
    bytes -= lines.TakeFromFront(bytes);
    if (!lines.FrontDone()) return;
    const rt::PendingAction action = lines.PopFrontAction();
    // A line pushed with {} has an empty action, which tests false and must not be called.
    if (action) action();
  }
}

TEST(WaitingLinesTest, CostCountsTheBytesTheActionsBytesAndTheRecord) {
  const std::string ack(60000, '7');
  struct Case {
    const char* name;
    size_t bytes;
    rt::PendingAction action;
    size_t cost;
  };
  // A compact action costs the length of its bytes, so the second case is 200 + 60000 plus the
  // record. A callable costs a fixed kCallableBytes instead, and an empty line still pays for its
  // record and its action.
  const Case cases[] = {
      {"no action", 5, {}, 5 + WaitingLines::kRecordBytes},
      {"a compact action", 200, Compact(ack), 200 + ack.size() + WaitingLines::kRecordBytes},
      {"a callable", 4, [] {}, 4 + WaitingLines::kRecordBytes + WaitingLines::kCallableBytes},
      {"an empty line", 0, Compact("ack"), 3 + WaitingLines::kRecordBytes},
  };
  WaitingLines lines;
  size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WaitingLines::CostOf(c.bytes, c.action), c.cost);
    lines.Push(std::string(c.bytes, 'b'), c.action);
    total += c.cost;
    // Comparing the running total after each push ties a wrong sum to the case that caused it.
    EXPECT_EQ(lines.Cost(), total);
  }
  lines.Clear();
  EXPECT_EQ(lines.Cost(), 0u);
}

TEST(WaitingLinesTest, ActionsRunInOrderOnceTheirLineIsTakenWhole) {
  Ran().clear();
  WaitingLines lines;
  lines.Push("a=1\r", Compact("first"));
  lines.Push("bb=22\r", {});
  lines.Push("", Compact("empty, done with the line before"));
  lines.Push("c=3\r", Compact("third"));
  EXPECT_EQ(Untaken(lines), "a=1\rbb=22\rc=3\r");

  Take(lines, 2);
  EXPECT_TRUE(Ran().empty());
  EXPECT_TRUE(lines.FrontBegun());
  Take(lines, 2 + 3);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"first"}));
  // These 3 bytes end "bb=22\r", which has no action. The empty line behind it needs no bytes, so
  // its action runs in the same call and not with "c=3\r".
  Take(lines, 3);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"first", "empty, done with the line before"}));
  EXPECT_EQ(Untaken(lines), "c=3\r");
  Take(lines, 4);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"first", "empty, done with the line before", "third"}));
  EXPECT_TRUE(lines.Empty());
  EXPECT_EQ(lines.Cost(), 0u);
}

TEST(WaitingLinesTest, DroppingKeepsOnlyTheBegunLineAndWhatIsDoneWithIt) {
  struct Case {
    const char* name;
    size_t taken;  // bytes of the first line taken before the drop
    std::vector<size_t> dropped;
    std::string left;
    std::vector<std::string> ran;
  };
  // Only lengths above zero are reported as dropped: 4, 5 and 5 for "one\r", "two=\r" and "three",
  // with nothing for the empty line. Once 2 bytes of "one\r" are taken, that line and the empty
  // one after it stay.
  const Case cases[] = {
      {"nothing begun", 0, {4, 5, 5}, "", {}},
      {"the first line begun", 2, {5, 5}, "e\r", {"one", "with one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ran().clear();
    WaitingLines lines;
    lines.Push("one\r", Compact("one"));
    lines.Push("", Compact("with one"));
    lines.Push("two=\r", Compact("two"));
    lines.Push("three", [] { Ran().emplace_back("three"); });
    Take(lines, c.taken);
    std::vector<size_t> dropped;
    lines.DropUnbegun([&](size_t bytes) { dropped.push_back(bytes); });
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(Untaken(lines), c.left);
    // Taken bytes no longer count. In the begun case the 2 bytes of "e\r" remain, with two records
    // and the 3 and 8 bytes of the actions "one" and "with one".
    EXPECT_EQ(lines.Cost(), c.taken == 0 ? 0 : c.left.size() + 2 * WaitingLines::kRecordBytes + 3 + 8);
    // Finishes whatever was kept; a dropped line's action that still ran would show up in the
    // comparison below.
    Take(lines, SIZE_MAX);
    EXPECT_EQ(Ran(), c.ran);
    EXPECT_TRUE(lines.Empty());
    EXPECT_EQ(lines.Cost(), 0u);
  }
}

TEST(WaitingLinesTest, PopFrontHandsBackTheLineAndItsAction) {
  Ran().clear();
  WaitingLines lines;
  lines.Push(std::string(10000, 'x'), Compact("long"));
  lines.Push("y\r", [] { Ran().emplace_back("callable"); });
  WaitingLines::Line first = lines.PopFront();
  EXPECT_EQ(first.bytes, std::string(10000, 'x'));
  // PopFront hands the action over without running it; had it run there too, "long" would be
  // recorded twice.
  first.action();
  WaitingLines::Line second = lines.PopFront();
  EXPECT_EQ(second.bytes, "y\r");
  second.action();
  EXPECT_EQ(Ran(), (std::vector<std::string>{"long", "callable"}));
  EXPECT_TRUE(lines.Empty());
  EXPECT_EQ(lines.Cost(), 0u);
}

}  // namespace
}  // namespace portstest
