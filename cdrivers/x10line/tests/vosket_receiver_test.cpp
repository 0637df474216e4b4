// Powerline traffic heard by the interface, as the host gets it: addresses
// are gathered until a function comes, then reported one by one.
#include "cdrivers/x10line/vosket_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/c_host_packets.h"

namespace {

using Kind = VosketEvent::Kind;

// What every report of the interface carries: parameters "P" and "p",
// the trailer "S" and a carriage return.
testsupport::CHostFields ReportFields(char function, char house) {
  // Fields not set here keep their defaults, and the two report builders below fill in what
  // differs between a unit and a whole house.
  testsupport::CHostFields fields;
  fields.flags = 0x80;
  fields.command = static_cast<std::uint8_t>(function);
  fields.house = static_cast<std::uint8_t>(house);
  fields.param1 = 'P';
  fields.param2 = 'p';
  return fields;
}

// The report for a unit function: function digit, house and unit digits.
std::string UnitReport(int transaction, bool group, char function, char house, char unit) {
  testsupport::CHostFields fields = ReportFields(function, house);
  fields.transaction = static_cast<std::uint8_t>(transaction);
  // The group flag is set when several addresses share one function, and then on each of their
  // reports, the first included.
  if (group) fields.flags = 0x82;
  fields.unit = static_cast<std::uint8_t>(unit);
  // The level is the number 1 here, while a house report carries the letter L.
  fields.level = 1;
  return testsupport::EncodeCReport(fields, "S\r");
}

// The report for a function of the whole house: class "X", unit "1",
// level "L".
std::string HouseReport(char function, char house) {
  testsupport::CHostFields fields = ReportFields(function, house);
  fields.unitClass = 'X';
  fields.unit = '1';
  fields.level = 'L';
  return testsupport::EncodeCReport(fields, "S\r");
}

// Reports carry level 0; only log and debug events have a level of their own.
VosketEvent Report(std::string bytes) { return {Kind::kReport, std::move(bytes), 0}; }
VosketEvent Log(const char* text, int level) { return {Kind::kLog, text, level}; }

// Each string is one call to the receiver, so the places where a case splits its strings are the
// read boundaries. The receiver keeps its state from one string to the next.
std::vector<VosketEvent> Feed(cVosketReceiver& receiver, const std::vector<std::string>& reads) {
  std::vector<VosketEvent> all;
  for (const auto& bytes : reads) {
    auto events = receiver.VosketInputService(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    all.insert(all.end(), events.begin(), events.end());
  }
  return all;
}

// After x come a house character and then a unit or a function, in the same table characters as
// commands: xFL is A1, xFD is A3, E is on and G is off. Every case starts with an empty address
// list and transaction 0.
TEST(VosketReceiverTest, MessagesToReports) {
  const struct {
    const char* name;
    // Length limits show in pairs: an extended code with 17 characters after the e is logged, one
    // with 18 is dropped without a log. The overlong xFLLL adds no address either, so the function
    // after it has nothing to report.
    std::vector<std::string> reads;
    std::vector<VosketEvent> events;
  } cases[] = {
      {"on A1", {"xFL\rxFE\r"}, {Report(UnitReport(0, false, '2', '0', '0'))}},
      {"off A1 and A3 share one function",
       {"xFL\r", "xFD\r", "xFG\r"},
       {Report(UnitReport(0, true, '3', '0', '0')), Report(UnitReport(1, true, '3', '0', '2'))}},
      {"repeated address reported once", {"xFL\rxFL\rxFE\r"}, {Report(UnitReport(0, false, '2', '0', '0'))}},
      {"message cut across reads", {"xF", "L", "\rx", "FI\r"}, {Report(UnitReport(0, false, '4', '0', '0'))}},
      {"bright P16", {"xLX\rxLK\r"}, {Report(UnitReport(0, false, '5', 'F', 'F'))}},
      {"a function for another house reports nothing", {"xFL\rxNE\r"}, {}},
      {"a new address after a function starts a new group",
       {"xFL\rxFE\rxFD\rxFG\r"},
       {Report(UnitReport(0, false, '2', '0', '0')), Report(UnitReport(1, false, '3', '0', '2'))}},
      {"a second function reuses the list",
       {"xFL\rxFE\rxFG\r"},
       {Report(UnitReport(0, false, '2', '0', '0')), Report(UnitReport(1, false, '3', '0', '0'))}},
      {"all units off for the house",
       {"xFA\r"},
       {Report(HouseReport('0', '0'))}},
      {"preset dim", {"xFL\rxFW\r"}, {Log("Received Preset Dim, no value included.", 2)}},
      {"extended code", {"eABCDEFGHIJKLMNOPQ\r"}, {Log("Received Extended Code, not processed.", 2)}},
      {"short message", {"xF\r"}, {Log("X10 message too short, ignored.", 4)}},
      {"codes outside the tables", {"x0L\rxF\x7F\r"},
       {Log("X10 message with unknown codes, ignored.", 4), Log("X10 message with unknown codes, ignored.", 4)}},
      {"too long for its kind is dropped silently", {"xFLLL\rxFE\r"}, {}},
      {"extended code too long", {"eABCDEFGHIJKLMNOPQR\r"}, {}},
      {"bytes outside a message are ignored", {"\r\nV2.0\rxFL\rxFE\r"}, {Report(UnitReport(0, false, '2', '0', '0'))}},
      {"unexpected acknowledgement, report behind it kept",
       {"\x06\rxFL\rxFE\r"},
       {{Kind::kDebug, "Got Un-expected ACK", 4}, Report(UnitReport(0, false, '2', '0', '0'))}},
      {"unexpected acknowledgement at the end of a read", {"\x06"}, {{Kind::kDebug, "Got Un-expected ACK", 4}}},
  };
  for (const auto& c : cases) {
    cVosketReceiver receiver;
    EXPECT_EQ(Feed(receiver, c.reads), c.events) << c.name;
  }
}

// On, off, dim and bright keep the address list for a further function, but preset dim and all
// units off clear it. The last on therefore finds no address and gives no event.
TEST(VosketReceiverTest, OtherFunctionsEmptyTheList) {
  cVosketReceiver receiver;
  Feed(receiver, {"xFL\rxFD\r"});
  EXPECT_EQ(receiver.AddressCount(), 2u);
  EXPECT_EQ(Feed(receiver, {"xFW\r"}).size(), 1u);
  EXPECT_EQ(receiver.AddressCount(), 0u);
  Feed(receiver, {"xFL\r"});
  Feed(receiver, {"xFA\r"});
  EXPECT_EQ(receiver.AddressCount(), 0u);
  EXPECT_TRUE(Feed(receiver, {"xFE\r"}).empty());
}

TEST(VosketReceiverTest, AddressListIsBoundedToSixteen) {
  cVosketReceiver receiver;
  // Two units in turn: no address repeats the one before it.
  std::vector<std::string> reads;
  // Only a repeat of the address just before is skipped, so two alternating units fill the list
  // with 16 entries and the 17th is the one dropped.
  for (int i = 0; i < 17; ++i) reads.push_back(i % 2 == 0 ? "xFL\r" : "xFD\r");
  EXPECT_EQ(Feed(receiver, reads), (std::vector<VosketEvent>{
                                       Log("Too many X10 addresses before a function, address dropped.", 4)}));
  EXPECT_EQ(receiver.AddressCount(), cVosketReceiver::kMaxAddresses);
  const auto reports = Feed(receiver, {"xFE\r"});
  // Stops the test here if the count is wrong, since back() on an empty vector is undefined.
  ASSERT_EQ(reports.size(), 16u);
  // The last entry kept has index 15, which is odd, so it is xFD: unit digit 2, with transaction
  // 15.
  EXPECT_EQ(reports.back().bytes, UnitReport(15, true, '2', '0', '2'));
}

TEST(VosketReceiverTest, TransactionNumberWrapsAfter255) {
  cVosketReceiver receiver;
  // Only the first pass sends the address; later functions reuse it. Each pass makes one report,
  // so the 256 passes use transactions 0 to 255 and the next number is 0 again.
  for (int i = 0; i < 256; ++i) Feed(receiver, {i == 0 ? "xFL\rxFE\r" : "xFE\r"});
  EXPECT_EQ(receiver.TransactionId(), 0);
  EXPECT_EQ(Feed(receiver, {"xFG\r"}), (std::vector<VosketEvent>{Report(UnitReport(0, false, '3', '0', '0'))}));
}

TEST(VosketReceiverTest, QuietLineDropsTheMessageInProgress) {
  cVosketReceiver receiver;
  Feed(receiver, {"xFL\r", "xFD"});
  // Drops only the unfinished xFD; the completed address A1 stays in the list. Without this call
  // the next carriage return would complete A3, and the function would report two units as a
  // group.
  receiver.ToIdle();
  // The rest of the cut message is outside any message now.
  EXPECT_EQ(Feed(receiver, {"\rxFE\r"}), (std::vector<VosketEvent>{Report(UnitReport(0, false, '2', '0', '0'))}));
}

}  // namespace
