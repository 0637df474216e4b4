// Door-lock PIN slots: a changed code reaches the host as "ON" for the
// slot's address, and no code ever reaches the host or the log.
#include "drivers/gatewaylink/pin_codes.h"

#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Codes used below; none may ever show up on the host link.
const char* const kCodes[] = {"8642", "1357", "9999"};

std::string PinText(const std::vector<std::string>& records, const std::string& header = "<VERSION=3>") {
  std::string text = header;
  for (const auto& record : records) text += "\t" + record;
  return text;
}

TEST(ParsePinCodesTest, ReadsSlotAndCodeOfUsableRecords) {
  const auto slots =
      vera::ParsePinCodes(PinText({"1,1,0,8642,Anna,3", ",1,0,1111,Nobody,4", "1,1,0,1357,Bert,", "1,1,0,9,x",
                                   "2,0,0,,Empty,07", "1,1,0,9999,Carl,3,extra"}));
  ASSERT_TRUE(slots);
  std::vector<std::pair<std::string, std::string>> read;
  for (const auto& slot : *slots) read.emplace_back(slot.slot, slot.code);
  EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"3", "8642"}, {"07", ""}, {"3", "9999"}}));
}

TEST(ParsePinCodesTest, OnlyFormatVersionThreeIsRead) {
  for (const char* header : {"<VERSION=3>", "VERSION=3", "x=3>y=4", "<VERSION=3=4>"}) {
    EXPECT_TRUE(vera::ParsePinCodes(PinText({}, header))) << header;
  }
  for (const char* header : {"", "<VERSION=2>", "<VERSION=3 >", "<VERSION>=3", "3"}) {
    EXPECT_FALSE(vera::ParsePinCodes(PinText({"1,1,0,8642,Anna,3"}, header))) << header;
  }
}

TEST(WithPinCodesBlankedTest, BlanksTheCodeFieldAndKeepsTheRest) {
  const json lock{{"id", 25}, {"locked", "1"}, {"pincodes", PinText({"1,1,0,8642,Anna,3", "1,1", ""})}};
  json expected = lock;
  expected["pincodes"] = PinText({"1,1,0,,Anna,3", "1,1", ""});
  EXPECT_EQ(vera::WithPinCodesBlanked(lock), expected);

  for (const json& unknown : {json("<VERSION=4>\t1,1,0,8642,Anna,3"), json(8642), json{{"code", "8642"}}}) {
    const json blanked = vera::WithPinCodesBlanked(json{{"id", 25}, {"pincodes", unknown}});
    EXPECT_EQ(blanked, (json{{"id", 25}, {"pincodes", ""}})) << unknown.dump();
  }
  EXPECT_EQ(vera::WithPinCodesBlanked(json{{"id", 3}}), (json{{"id", 3}}));
}

class PinCodeTest : public DriverTest {
 protected:
  static json Lock(const std::string& pincodes) {
    return json{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", "1"}, {"pincodes", pincodes}};
  }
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
  for (const auto& unit : Units(first)) EXPECT_NE(unit.Key("mcmd"), "ON") << Summary(unit);
  ExpectNoCode(first);

  const json changed = Lock(PinText({"1,1,0,9999,Anna,3", "1,1,0,1357,Bert,4"}));
  const auto second = PollDevices(json::array({changed}));
  EXPECT_EQ(Summaries(second), (Lines{"ON addr=25P3", JsonPacket(vera::WithPinCodesBlanked(changed), 25)}));
  ExpectNoCode(second);
}

TEST_F(PinCodeTest, OnlyARealChangeOfACodeIsReported) {
  PollDevices(json::array({Lock(PinText({"1,1,0,abcd,Anna,3"}))}));
  const struct {
    const char* record;
    bool reported;
  } steps[] = {
      {"1,1,0,ABCD,Anna,3", false},  // letter case only
      {"1,1,0,,Anna,3", true},       // the code was cleared
      {"1,1,0,,Anna,3", false},
      {"1,1", false},                // too short to read
  };
  for (const auto& step : steps) {
    const auto units = Units(PollDevices(json::array({Lock(PinText({step.record}))})));
    const bool reported =
        std::any_of(units.begin(), units.end(), [](const HostPacket& p) { return p.Key("addr") == "25P3"; });
    EXPECT_EQ(reported, step.reported) << step.record;
  }
}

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
  EXPECT_EQ(Device(25).PinNumberIndex, (std::map<std::string, std::string>{{"3", "8642"}}));
}

TEST_F(PinCodeTest, ALockWithoutPinCodesIsLeftAlone) {
  PollDevices(json::array({Lock(PinText({"1,1,0,8642,Anna,3"}))}));
  const json plain{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", "1"}};
  EXPECT_EQ(Summaries(PollDevices(json::array({plain}))), Lines{JsonPacket(plain, 25)});
  EXPECT_EQ(Device(25).PinNumberIndex.size(), 1u);
}

}  // namespace
}  // namespace gatewaylink_test
