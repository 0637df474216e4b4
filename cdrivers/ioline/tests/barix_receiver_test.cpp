// Device lines to "B" reports, and the lines that are logged and dropped.
#include "cdrivers/ioline/barix_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = BarixEvent::Kind;

// Builds the expected report: nine header bytes, the I/O number, a count byte, then the value. The
// length byte assumes five digits, since 9 + 5 + 1 gives the fixed 15; a value of "1" makes it 16.
// Callers must therefore pass the number already padded or cut to five.
BarixEvent Report(char kind, const std::string& digits, const std::string& value) {
  std::string bytes = {'B', static_cast<char>(value.size() + 15), 'a', '0', 'B', 'A', static_cast<char>(0x80), '0', kind};
  bytes += digits;
  bytes += static_cast<char>(value.size());
  return {Kind::kReport, bytes + value, 0};
}
BarixEvent Log(const char* text) { return {Kind::kLog, text, 4}; }

// The events of all reads run together in one list, while results holds one return code per read,
// so a test can tell which read broke the protocol.
struct Outcome {
  std::vector<BarixEvent> events;
  std::vector<int> results;
};

// Each string is handed over as a separate read to the same receiver, so a line may begin in one
// string and end in a later one. The receiver belongs to the caller, which lets a test feed it
// again and see what it kept.
Outcome Feed(cBarixReceiver& receiver, const std::vector<std::string>& reads) {
  Outcome outcome;
  for (const auto& bytes : reads) {
    outcome.results.push_back(receiver.BAReInputService(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size(), outcome.events));
  }
  return outcome;
}

// Numbers shorter than five digits are padded with zeros on the left, and longer ones lose their
// leading digits: 12 becomes 00012 and 1234567 becomes 34567. A value may carry a single leading
// minus, an I/O number may not.
TEST(BarixReceiverTest, LinesToReports) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<BarixEvent> events;
  } cases[] = {
      {"state", {"state,1,1\r"}, {Report('S', "00001", "1")}},
      {"statechange", {"statechange,12,0\r"}, {Report('C', "00012", "0")}},
      {"longer value", {"state,201,1023\r"}, {Report('S', "00201", "1023")}},
      {"number of more than five digits keeps its last five", {"state,1234567,5\r"}, {Report('S', "34567", "5")}},
      {"line cut across reads", {"statech", "ange,3,1", "\rstate,4,0\r"},
       {Report('C', "00003", "1"), Report('S', "00004", "0")}},
      {"lines ended by CR LF", {"state,1,1\r\nstate,2,0\r\n"}, {Report('S', "00001", "1"), Report('S', "00002", "0")}},
      {"command error", {"cmderr\r"}, {Log("Received Command Error")}},
      {"empty line", {"\r"}, {}},
      {"unknown line", {"hello\rstate,1,1\r"}, {Log("Unknown line from the Barix, ignored."), Report('S', "00001", "1")}},
      {"letter in the I/O number", {"state,1a,1\rstate,2,1\r"},
       {Log("Malformed I/O line from the Barix, ignored."), Report('S', "00002", "1")}},
      {"temperature below zero", {"statechange,601,-125\r"}, {Report('C', "00601", "-125")}},
      {"register below zero", {"state,1000,-1\r"}, {Report('S', "01000", "-1")}},
      {"letter in the value", {"statechange,1,x\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"minus alone", {"state,601,-\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"two minus signs", {"state,601,--5\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"plus sign", {"state,601,+5\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"minus after the digits", {"state,601,5-\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"minus before the I/O number", {"state,-601,5\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"no value", {"state,1\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"empty value", {"state,1,\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"empty I/O number", {"state,,1\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"third field", {"state,1,1,1\r"}, {Log("Malformed I/O line from the Barix, ignored.")}},
      {"late ping answer", {"version,1.05\r"}, {{Kind::kDebug, "Late response (ping) ignored.", 4}}},
  };
  for (const auto& c : cases) {
    // A new receiver for each case keeps an unfinished line from running into the next one.
    cBarixReceiver receiver;
    const Outcome outcome = Feed(receiver, c.reads);
    EXPECT_EQ(outcome.events, c.events) << c.name;
    // Even malformed and unknown lines return 0. They are dropped one at a time up to their
    // carriage return, so good lines later in the same read are still reported.
    for (int result : outcome.results) EXPECT_EQ(result, 0) << c.name;
  }
}

// Unlike a malformed line, these breaks cost the whole remainder of the read: every case ends with
// a good state line that must not be reported. The first two are told by a character at index 5, a
// comma or a c, with the wrong word around it; the third by length alone.
TEST(BarixReceiverTest, ProtocolBreakDropsTheRestOfTheRead) {
  const struct {
    const char* name;
    std::string read;
    const char* text;
  } cases[] = {
      {"comma at 5 but not a state line", "stale,1,1\rstate,1,1\r", "Protocol Error 1"},
      {"c at 5 but not a statechange line", "statec_ange,1,1\rstate,1,1\r", "Protocol Error 2"},
      {"thirty characters without an end", std::string(30, 'a') + "state,1,1\r", "Oversized packet received, ignored."},
  };
  for (const auto& c : cases) {
    cBarixReceiver receiver;
    const Outcome outcome = Feed(receiver, {c.read});
    // A single read was fed, so exactly one result is expected, and it is the break code instead
    // of 0.
    EXPECT_EQ(outcome.results, std::vector<int>{kBarixProtocolBreak}) << c.name;
    EXPECT_EQ(outcome.events, std::vector<BarixEvent>{Log(c.text)}) << c.name;
    // Nothing may stay buffered after a break, or the leftovers would be put in front of the next
    // read and spoil its first line.
    EXPECT_EQ(receiver.Pending(), 0u) << c.name;
    // The next read starts a fresh line.
    EXPECT_EQ(Feed(receiver, {"state,1,1\r"}).events, std::vector<BarixEvent>{Report('S', "00001", "1")}) << c.name;
  }
}

TEST(BarixReceiverTest, TwentyNineCharactersAndTheCarriageReturnFit) {
  cBarixReceiver receiver;
  // The longest line that fits: "statechange," is 12 characters, "12345," is 6 and the value 11,
  // 29 in all. A thirtieth character before the carriage return would be the oversized case above.
  const std::string line = "statechange,12345," + std::string(11, '7');
  ASSERT_EQ(line.size(), 29u);
  EXPECT_EQ(Feed(receiver, {line + "\r"}).events, std::vector<BarixEvent>{Report('C', "12345", std::string(11, '7'))});
}

TEST(BarixReceiverTest, DiscardDropsAPartialLine) {
  cBarixReceiver receiver;
  Feed(receiver, {"state,1"});
  // Without this call the two pieces would join into "state,1,1" and be reported as input 1. With
  // it, ",1" stands alone and is logged as unknown, and the line after it is read normally.
  receiver.Discard();
  EXPECT_EQ(Feed(receiver, {",1\rstate,2,1\r"}).events,
            (std::vector<BarixEvent>{Log("Unknown line from the Barix, ignored."), Report('S', "00002", "1")}));
}

}  // namespace
