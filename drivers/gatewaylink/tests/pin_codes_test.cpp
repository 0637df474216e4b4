// Door-lock PIN slots: a changed code reaches the host as "ON" for the
// slot's address, and no code ever reaches the host or the log.
#include "drivers/gatewaylink/pin_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "drivers/gatewaylink/tests/driver_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Codes used below; none may ever show up on the host link.
const char* const kCodes[] = {"8642", "1357", "9999", "4711", "4712", "0815"};

// A record as controllers write it: slot, active, date added, date used,
// code, name.
const std::string kRealRecord = "1,1,2013-08-12 23:30:56,,4711,Drew;";

// Puts a tab before each record, so no records leaves the bare header, and an empty record still
// adds its tab.
std::string PinText(const std::vector<std::string>& records, const std::string& header = "<VERSION=3>") {
  std::string text = header;
  for (const auto& record : records) text += "\t" + record;
  return text;
}

TEST(ParsePinCodesTest, ReadsSlotAndCodeOfUsableRecordsInEitherLayout) {
  const struct {
    std::string record;
    std::optional<std::pair<std::string, std::string>> slot;  // slot and code; nothing: passed over
  } cases[] = {
      // Field 6 a number: slot from field 6, code from field 4.
      {"1,1,0,8642,Anna,3", std::pair{"3", "8642"}},
      {"2,0,0,,Empty,07", std::pair{"07", ""}},
      {"1,1,0,9999,Carl,3,extra", std::pair{"3", "9999"}},
      // Anything else in field 6: slot from field 1, code from field 5.
      {kRealRecord, std::pair{"1", "4711"}},
      {"12,0,2013-08-12 23:30:56,2014-01-02 08:00:00,0815,", std::pair{"12", "0815"}},
      {"3,1,2015-01-01 10:00:00,,1357,Eve,Smith", std::pair{"3", "1357"}},
      // Passed over: field 1 empty, fewer than six fields, a slot that is
      // not a number.
      {",1,0,1111,Nobody,4", std::nullopt},
      {"1,1,0,9,x", std::nullopt},
      {"A,1,2013-08-12 23:30:56,,4711,Drew;", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto slots = vera::ParsePinCodes(PinText({c.record}));
    // No result means the format was refused; an empty list means it was read but the record was
    // passed over. The header here is valid, so even an unusable record must give a list.
    ASSERT_TRUE(slots) << c.record;
    if (!c.slot) {
      EXPECT_TRUE(slots->empty()) << c.record;
      continue;
    }
    ASSERT_EQ(slots->size(), 1u) << c.record;
    // Slots are compared as text: "07" must keep its zero, since the slot becomes part of an
    // address.
    EXPECT_EQ(std::make_pair(slots->front().slot, slots->front().code), *c.slot) << c.record;
  }
}

// In the accepted headers a 3 stands right after the first equals sign and is ended by ">",
// another "=" or the end of the text. The word before it does not count, as "x=3>y=4" shows.
TEST(ParsePinCodesTest, OnlyFormatVersionThreeIsRead) {
  for (const char* header : {"<VERSION=3>", "VERSION=3", "x=3>y=4", "<VERSION=3=4>"}) {
    EXPECT_TRUE(vera::ParsePinCodes(PinText({}, header))) << header;
  }
  // The record sent along is one that the test above reads under a good header, so only the header
  // can cause the refusal. "<VERSION>=3" has its 3 after the equals sign, but the ">" comes too
  // early.
  for (const char* header : {"", "<VERSION=2>", "<VERSION=3 >", "<VERSION>=3", "3"}) {
    EXPECT_FALSE(vera::ParsePinCodes(PinText({"1,1,0,8642,Anna,3"}, header))) << header;
  }
}

// Both fields go whichever layout a record has, because the code sits in field 4 in one and in
// field 5 in the other. The price is that a name in field 5 or a last-used date in field 4 is lost
// as well.
TEST(WithPinCodesBlankedTest, BlanksFieldsFourAndFiveOfEveryRecordAndKeepsTheRest) {
  const json lock{{"id", 25},
                  {"locked", "1"},
                  {"pincodes", PinText({kRealRecord, "1,1,0,8642,Anna,3", "2,1,0,9999", "1,1", ""})}};
  json expected = lock;
  // The commas stay, so the later fields keep their places. "2,1,0,9999" is too short for
  // ParsePinCodes to use, yet its fourth field must still be emptied.
  expected["pincodes"] = PinText({"1,1,2013-08-12 23:30:56,,,Drew;", "1,1,0,,,3", "2,1,0,", "1,1", ""});
  EXPECT_EQ(vera::WithPinCodesBlanked(lock), expected);

  // Where the fields cannot be told apart, the whole value is replaced by empty text: another
  // version, a bare number or an object.
  for (const json& unknown : {json("<VERSION=4>\t1,1,0,8642,Anna,3"), json(8642), json{{"code", "8642"}}}) {
    const json blanked = vera::WithPinCodesBlanked(json{{"id", 25}, {"pincodes", unknown}});
    EXPECT_EQ(blanked, (json{{"id", 25}, {"pincodes", ""}})) << unknown.dump();
  }
  // A device without the key must not gain one.
  EXPECT_EQ(vera::WithPinCodesBlanked(json{{"id", 3}}), (json{{"id", 3}}));
}

class PinCodeTest : public DriverTest {
 protected:
  static json Lock(const std::string& pincodes) {
    return json{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", "1"}, {"pincodes", pincodes}};
  }
  // Searches the raw bytes of log lines and unit packets alike. Only codes listed in kCodes are
  // looked for, so a test that polls with a new code has to add it there.
  void ExpectNoCode(const Packets& packets) {
    const std::string bytes = AllBytes(packets);
    for (const char* code : kCodes) EXPECT_EQ(bytes.find(code), std::string::npos) << "code " << code << " was sent";
  }
};

TEST_F(PinCodeTest, TheFirstPollLogsEachSlotAndAChangeSendsOnlyOn) {
  const auto first = PollDevices(json::array({Lock(PinText({"1,1,0,8642,Anna,3", "1,1,0,1357,Bert,4"}))}));
  const auto firstLogs = Logs(first);
  for (const char* line : {"found door lock pin at address 25P3", "found door lock pin at address 25P4"}) {
    EXPECT_TRUE(std::any_of(firstLogs.begin(), firstLogs.end(),
                            [&](const HostPacket& p) { return p.text == line && p.level == 2; }))
        << line;
  }
  // A slot seen for the first time has no earlier code to differ from, so it is logged but not
  // reported as changed.
  for (const auto& unit : Units(first)) EXPECT_NE(unit.Key("mcmd"), "ON") << Summary(unit);
  ExpectNoCode(first);

  const json changed = Lock(PinText({"1,1,0,9999,Anna,3", "1,1,0,1357,Bert,4"}));
  const auto second = PollDevices(json::array({changed}));
  // The exact list also proves that slot 4, whose code stayed the same, sends nothing. The "ON"
  // comes before the device's JSON, which goes out with the codes blanked.
  EXPECT_EQ(Summaries(second), (Lines{"ON addr=25P3", JsonPacket(vera::WithPinCodesBlanked(changed), 25)}));
  ExpectNoCode(second);
}

TEST_F(PinCodeTest, TheControllersLayoutGivesSlotAddressesAndNoCodeOrName) {
  const auto first = PollDevices(json::array({Lock(PinText({kRealRecord, "2,1,2013-08-12 23:31:10,,0815,Anna;"}))}));
  const auto firstLogs = Logs(first);
  for (const char* line : {"found door lock pin at address 25P1", "found door lock pin at address 25P2"}) {
    EXPECT_TRUE(std::any_of(firstLogs.begin(), firstLogs.end(), [&](const HostPacket& p) { return p.text == line; }))
        << line;
  }
  ExpectNoCode(first);

  // A new code in slot 1; the date it was last used changes too.
  const json changed = Lock(PinText({"1,1,2013-08-12 23:30:56,2013-08-13 07:12:00,4712,Drew;",
                                     "2,1,2013-08-12 23:31:10,,0815,Anna;"}));
  const auto second = PollDevices(json::array({changed}));
  // Only the code counts: slot 1 is reported once although its last-used date changed too, and
  // slot 2 stays silent.
  EXPECT_EQ(Summaries(second), (Lines{"ON addr=25P1", JsonPacket(vera::WithPinCodesBlanked(changed), 25)}));
  ExpectNoCode(second);
  // An address is the device number, "P" and the slot. If field 6 were taken for the slot in this
  // layout, the name would turn up right after the "P".
  for (const auto& packets : {first, second}) {
    const std::string bytes = AllBytes(packets);
    for (const char* name : {"PDrew", "PAnna"}) EXPECT_EQ(bytes.find(name), std::string::npos) << name;
  }
  // The index keeps the real codes by slot, since the next poll is compared with them; blanking
  // applies to what is sent.
  EXPECT_EQ(Device(25).PinNumberIndex, (std::map<std::string, std::string>{{"1", "4712"}, {"2", "0815"}}));
}

TEST_F(PinCodeTest, OnlyARealChangeOfACodeIsReported) {
  PollDevices(json::array({Lock(PinText({"1,1,0,abcd,Anna,3"}))}));
  // The steps build on each other: each poll is compared with the code left by the ones before.
  // Clearing the code is therefore reported once, and the same empty code again is not.
  const struct {
    const char* record;
    bool reported;
  } steps[] = {
      {"1,1,0,ABCD,Anna,3", false},  // letter case only
      {"1,1,0,,Anna,3", true},       // the code was cleared
      {"1,1,0,,Anna,3", false},
      {"1,1", false},                // too short to read
  };
  // Only the slot's address is looked for, because the lock's own JSON packet may come with any
  // update.
  for (const auto& step : steps) {
    const auto units = Units(PollDevices(json::array({Lock(PinText({step.record}))})));
    const bool reported =
        std::any_of(units.begin(), units.end(), [](const HostPacket& p) { return p.Key("addr") == "25P3"; });
    EXPECT_EQ(reported, step.reported) << step.record;
  }
}

// Slot 3 starts with 8642. The first record changes it to 1357 and the second changes it back, so
// two packets go out although the slot ends as it began. Comparing only the final state would give
// none.
TEST_F(PinCodeTest, TwoRecordsOfOneSlotAreComparedInTurn) {
  PollDevices(json::array({Lock(PinText({"1,1,0,8642,Anna,3"}))}));
  const auto units = Units(PollDevices(json::array({Lock(PinText({"1,1,0,1357,Anna,3", "1,1,0,8642,Anna,3"}))})));
  EXPECT_EQ(std::count_if(units.begin(), units.end(), [](const HostPacket& p) { return p.Key("addr") == "25P3"; }), 2);
}

TEST_F(PinCodeTest, AnUnknownFormatIsReportedOnEveryUpdateAndChangesNothing) {
  PollDevices(json::array({Lock(PinText({"1,1,0,8642,Anna,3"}))}));
  for (const std::string& text : {PinText({"1,1,0,1357,Anna,3"}, "<VERSION=2>"), std::string()}) {
    const auto packets = PollDevices(json::array({Lock(text)}));
    EXPECT_EQ(Summaries(packets), (Lines{"log(4): incompatible pin code format",
                                         JsonPacket(vera::WithPinCodesBlanked(Lock(text)), 25)}));
    ExpectNoCode(packets);
  }
  // The code from the last readable poll stays in the index, so a later readable one is still
  // compared with 8642.
  EXPECT_EQ(Device(25).PinNumberIndex, (std::map<std::string, std::string>{{"3", "8642"}}));
}

// A missing key is not an unknown format: nothing is logged, the JSON goes out as it came and the
// known slot is kept.
TEST_F(PinCodeTest, ALockWithoutPinCodesIsLeftAlone) {
  PollDevices(json::array({Lock(PinText({"1,1,0,8642,Anna,3"}))}));
  const json plain{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", "1"}};
  EXPECT_EQ(Summaries(PollDevices(json::array({plain}))), Lines{JsonPacket(plain, 25)});
  EXPECT_EQ(Device(25).PinNumberIndex.size(), 1u);
}

}  // namespace
}  // namespace gatewaylink_test
