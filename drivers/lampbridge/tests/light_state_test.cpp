/*
 * Feeds light JSON straight into BuildFromJSON and checks the light's fields together with the
 * reports that reach the host. A report goes out only when the JSON differs from what the light
 * holds, so most tests first load a sound JSON and then change part of it. SendNextAsUpdate is set
 * on a new light and after a command; it adds UpDt to the next report and is cleared once a state
 * has been taken. Badly typed JSON raises BadReplyData before any field changes, while an unusable
 * xy is only logged.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "drivers/lampbridge/hue_light.h"
#include "drivers/lampbridge/light_json.h"
#include "drivers/lampbridge/tests/driver_fixture.h"

namespace lampbridge_test {
namespace {

using nlohmann::json;

// Gathers the fields that JSON can change, and the update flag, into one value, so that a single
// comparison shows whether anything moved. A new field filled from JSON belongs here too.
auto Fields(const cHueLight& light) {
  return std::make_tuple(light.on, light.brightness, light.hue, light.saturation, light.xcord, light.ycord,
                         light.ColorTemp, light.colorMode, light.DeviceType, light.SendNextAsUpdate);
}

class LightStateTest : public DriverTest {
 protected:
  LightStateTest() { light_.Address = 3; }

  // Builds from `light_json` and answers the reports it sent.
  std::vector<testsupport::HostPacket> Build(const json& light_json, bool expected_result = true) {
    // ReportsFor returns every report since the start of the test. The earlier ones are counted
    // first and cut off below, so each call answers only for its own JSON.
    const size_t before = ReportsFor("3").size();
    EXPECT_EQ(light_.BuildFromJSON(light_json), expected_result);
    Sync();
    auto reports = ReportsFor("3");
    return {reports.begin() + static_cast<long>(before), reports.end()};
  }

  cHueLight light_;
};

TEST_F(LightStateTest, ReportsOnlyChangesAndMarksTheFirstReportAsUpdate) {
  auto reports = Build(LightJson({}));
  ASSERT_EQ(reports.size(), 1u);
  const std::map<std::string, std::string> first = {
      {"mcmd", "SetValue"}, {"Valu", "99"},  {"addr", "3"},   {"UpDt", "True"}, {"HueV", "10000"},
      {"Satu", "200"},      {"XVal", "0.3"}, {"YVal", "0.3"}, {"CTmp", "300"},  {"ClMd", "xy"}};
  EXPECT_EQ(reports[0].keys, first);

  EXPECT_TRUE(Build(LightJson({})).empty()) << "nothing changed";
  EXPECT_FALSE(light_.SendNextAsUpdate);

  LightFixture off;
  off.on = false;
  reports = Build(LightJson(off));
  ASSERT_EQ(reports.size(), 1u);
  // A light that is off is reported without Valu, but its colour members are still sent. UpDt is
  // gone because the first report used up the flag.
  const std::map<std::string, std::string> switched_off = {{"mcmd", "OFF"}, {"addr", "3"},   {"HueV", "10000"},
                                                           {"Satu", "200"}, {"XVal", "0.3"}, {"YVal", "0.3"},
                                                           {"CTmp", "300"}, {"ClMd", "xy"}};
  EXPECT_EQ(reports[0].keys, switched_off);

  // The mode is compared without regard to letter case, and the light goes on holding "xy".
  off.colormode = "XY";
  EXPECT_TRUE(Build(LightJson(off)).empty()) << "a change of letter case alone is no change";
  EXPECT_EQ(light_.colorMode, "xy");
}

TEST_F(LightStateTest, CommandFlagMarksTheNextReportAsUpdate) {
  Build(LightJson({}));
  light_.SendNextAsUpdate = true;  // as a command leaves it
  LightFixture dimmer;
  dimmer.bri = 128;
  const auto reports = Build(LightJson(dimmer));
  ASSERT_EQ(reports.size(), 1u);
  // Brightness 128 of 255 is 50.2 percent, cut to 50.
  EXPECT_EQ(reports[0].Key("Valu"), "50");
  EXPECT_EQ(reports[0].Key("UpDt"), "True");
}

TEST_F(LightStateTest, UnusableXyIsLoggedAndTheOtherMembersAreStillTaken) {
  Build(LightJson({}));
  json light_json = LightJson({});
  // An array of one element: x can be read and y is missing. The light takes 0.45 for x and keeps
  // its old 0.3 for y, so the pair is not taken as a whole.
  light_json["state"]["xy"] = {0.45};
  light_json["state"]["ct"] = 400;
  light_json["state"]["colormode"] = "ct";
  const auto reports = Build(light_json);
  EXPECT_TRUE(Logged("exception while loading xy parameters."));
  EXPECT_EQ(light_.xcord, 0.45);
  EXPECT_EQ(light_.ycord, 0.3);
  EXPECT_EQ(light_.ColorTemp, 400);
  EXPECT_EQ(light_.colorMode, "ct");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Key("XVal"), "0.45");
}

// Without a state object BuildFromJSON returns false instead of throwing. It takes the type and
// leaves the flag set, so the first real state is still sent as an update.
TEST_F(LightStateTest, JsonWithoutStateStoresTheTypeAndReportsNothing) {
  EXPECT_TRUE(Build({{"type", "Dimmable light"}}, false).empty());
  EXPECT_EQ(light_.DeviceType, "Dimmable light");
  EXPECT_TRUE(light_.SendNextAsUpdate) << "the first report is still to come";
}

// The JSON is taken whole or not at all. A null counts as a wrong type, not as a missing member,
// and numbers such as 1e12 that do not fit are refused rather than cut.
TEST_F(LightStateTest, BadlyTypedJsonChangesNothingAndSaysWhatWasWrong) {
  Build(LightJson({}));
  struct Case {
    const char* member;
    json value;
    const char* reason;
  };
  const Case cases[] = {
      {"state", 5, "\"state\" is not an object"},   {"state", "on", "\"state\" is not an object"},
      {"bri", nullptr, "\"bri\" is not a number"},  {"bri", "full", "\"bri\" is not a number"},
      {"hue", 1e12, "\"hue\" is out of range"},     {"ct", -99999999999, "\"ct\" is out of range"},
      {"on", "yes", "\"on\" is not true or false"}, {"colormode", 2, "\"colormode\" is not text"},
      {"type", 7, "\"type\" is not text"},
  };
  for (const auto& c : cases) {
    // Every member that is sound differs from what the light holds, so a
    // partial update would show.
    LightFixture other;
    other.on = false;
    other.bri = 1;
    other.ct = 153;
    json light_json = LightJson(other);
    const std::string member = c.member;
    // These two sit at the top level of the JSON, the others inside "state".
    if (member == "state" || member == "type") {
      light_json[member] = c.value;
    } else {
      light_json["state"][member] = c.value;
    }
    const auto before = Fields(light_);
    // The exception is caught by hand because its text is compared as well as its type.
    try {
      light_.BuildFromJSON(light_json);
      ADD_FAILURE() << c.member << ": no error";
    } catch (const HueBridge::BadReplyData& error) {
      EXPECT_STREQ(error.what(), c.reason);
    }
    EXPECT_EQ(Fields(light_), before) << c.member;
  }
  Sync();
  EXPECT_EQ(ReportsFor("3").size(), 1u) << "only the first, sound JSON was reported";
}

}  // namespace
}  // namespace lampbridge_test
