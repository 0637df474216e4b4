// Thermostats: their sub-units at load, the code maps, the sub-unit reports
// of each poll and the sub-unit names after a rename on the controller.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "runtime/text.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Each text goes through both maps, so a word known to one shows 99 in the other: "Off" is mode 0
// but state 99. "Fan Only" with a space is a label for the host, not a word the map knows, and
// gives 99, while "fanonly" gives 3.
TEST(ThermostatCodeMapTest, ModeAndStateTextsIgnoreLetterCase) {
  const struct {
    const char* text;
    int mode;
    int state;
  } cases[] = {
      {"Off", 0, 99},       {"heaton", 1, 99},    {"COOLON", 2, 99},       {"AUTOCHANGEOVER", 3, 99},
      {"", 99, 99},         {"Idle", 99, 0},      {"heating", 99, 1},      {"Cooling", 99, 2},
      {"fanonly", 99, 3},   {"Fan Only", 99, 99}, {"PendingHeat", 99, 4}, {"pendingcool", 99, 5},
      {"vent", 99, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cVeraDevice::ModeTextToInteger(c.text), c.mode) << c.text;
    EXPECT_EQ(cVeraDevice::HVACStateToInteger(c.text), c.state) << c.text;
  }
}

using ThermostatTest = DriverTest;

// "ON" and "Turbo" both end as code 1; only the log line tells a known word from an unknown one.
TEST_F(ThermostatTest, FanModeTextsMapAndUnknownOnesAreLoggedAsOn) {
  const struct {
    const char* text;
    int code;
    bool logged;
  } cases[] = {
      {"Auto", 0, false}, {"ON", 1, false},    {"continuouson", 1, false}, {"cycle", 2, false},
      {"PERIODICON", 2, false}, {"Turbo", 1, true}, {"", 1, true},
  };
  for (const auto& c : cases) {
    // The function never returns -1, so this start value shows up if the captured call did not
    // run.
    int code = -1;
    const auto packets = Capture([&] { code = cVeraDevice::HVACFanModeToInteger(c.text); });
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(Summaries(packets),
              c.logged ? Lines{"log(4): unknown fan mode code: " + std::string(c.text)} : Lines{})
        << c.text;
  }
}

// The base entry has neither humidity nor a combined set point, so it yields the five sub-units
// that are always announced. Its "altid" matters for renames: the last test shows that with 0 the
// sub-units keep their names.
const json kHall{{"id", 12}, {"name", "Hall"}, {"category", 5}, {"subcategory", 1}, {"altid", "2"}};

// Keys in `more` replace those of kHall and new ones are added, so Hall({{"name", "Lobby"}}) is
// still device 12, under another name.
json Hall(const json& more = json::object()) {
  json device = kHall;
  device.update(more);
  return device;
}

TEST_F(ThermostatTest, ALoadedThermostatAnnouncesFiveSubUnitsBeforeItsMasterUnit) {
  // The category name has to be known before the poll, because the announcements take CtNm from
  // it.
  Globals::gVera->CategoriesByID = {{5, "Thermostat"}};
  EXPECT_EQ(Announcements(PollDevices(json::array({Hall()}))),
            (Lines{
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall Mode OfLb=Off RdNL=False SCat=1 addr=12.mode",
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall State OfLb=Idle RdNL=true SCat=1 addr=12.state",
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall Fan Mode OfLb=Auto OnLb=On RdNL=False SCat=1 "
                "addr=12.fanmode",
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall Heat Setpoint RdNL=False SCat=1 addr=12.heat",
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall Cool Setpoint RdNL=False SCat=1 addr=12.cool",
                "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall RdNL=true SCat=1 Valu=-12345 addr=12",
            }));
}

// The presence of the keys is what adds the sub-units. Both come after the five fixed ones and
// before the device itself, which stays last.
TEST_F(ThermostatTest, HumidityAndACombinedSetpointAddTwoSubUnits) {
  const auto packets = PollDevices(json::array({Hall({{"humidity", 40}, {"setpoint", 70}})}));
  Lines addresses;
  for (const auto& packet : packets) {
    if (packet.Key("mcmd") == "NewVera") addresses.push_back(packet.Key("addr"));
  }
  EXPECT_EQ(addresses, (Lines{"12.mode", "12.state", "12.fanmode", "12.heat", "12.cool", "12.hum", "12.setpoint", "12"}));
  EXPECT_TRUE(Device(12).HasHumidity);
  EXPECT_TRUE(Device(12).hasSetpoint);
  const auto logs = Logs(packets);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const HostPacket& p) {
    return p.text == "sending Quillard conmmand for new unit (Hall Humidity)";
  }));
}

// The first poll loads the thermostat and the second brings the values. "heatsp" 68 wins over
// "heat" 10, and the text "76" is read as a number. Humidity goes out twice: with UpDt among the
// sub-unit reports, then without it after the device's JSON packet.
TEST_F(ThermostatTest, SubUnitsReportTheirValuesWithLabels) {
  PollDevices(json::array({Hall()}));
  const json reply =
      Hall({{"mode", "HeatOn"}, {"hvacstate", "Heating"}, {"fanmode", "PeriodicOn"}, {"heatsp", 68}, {"heat", 10},
            {"cool", "76"}, {"setpoint", 69.5}, {"humidity", 41}});
  EXPECT_EQ(Summaries(Units(PollDevices(json::array({reply})))),
            (Lines{
                "SetValue OnLb=Heat UpDt=true Valu=1 addr=12.mode",
                "SetValue OnLb=Heating UpDt=true Valu=1 addr=12.state",
                "SetValue OnLb=Periodic On UpDt=true Valu=2 addr=12.fanmode",
                "SetValue UpDt=true Valu=68 addr=12.heat",
                "SetValue UpDt=true Valu=76 addr=12.cool",
                "SetValue UpDt=true Valu=69.5 addr=12.setpoint",
                "SetValue UpDt=true Valu=41 addr=12.hum",
                JsonPacket(reply, 12),
                "SetValue Valu=41 addr=12.hum",
            }));
  const cVeraDevice& hall = Device(12);
  EXPECT_EQ(hall.HeatSetpointName, "heatsp");
  EXPECT_EQ(hall.coolSetpointName, "cool");

  const json off = Hall({{"mode", "Off"}, {"fanmode", "Turbo"}, {"hvacstate", "Defrosting"}});
  EXPECT_EQ(Summaries(PollDevices(json::array({off}))),
            (Lines{
                "SetValue OfLb=Off UpDt=true Valu=0 addr=12.mode",
                "SetValue OnLb=??? UpDt=true Valu=99 addr=12.state",
                "log(4): unknown fan mode code: Turbo",
                "SetValue OnLb=On UpDt=true Valu=1 addr=12.fanmode",
                JsonPacket(off, 12),
            }));
  // The key's name is worked out anew in each poll, so it falls back once the key is gone.
  EXPECT_EQ(Device(12).coolSetpointName, "unknown");
}

// WaitingQuery overrides the comparison with the stored value, so 68 goes out although the
// controller sent the same number again. It is the first unit packet because this entry has no
// mode, state or fan mode.
TEST_F(ThermostatTest, AnOwedReportResendsUnchangedSubUnitValues) {
  PollDevices(json::array({Hall({{"heatsp", 68}})}));
  Device(12).WaitingQuery = true;
  const auto units = Units(PollDevices(json::array({Hall({{"heatsp", 68}})})));
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(Summary(units[0]), "SetValue UpDt=true Valu=68 addr=12.heat");
}

// On a rename the device comes first and its sub-units follow, the reverse of the order at load.
// The expected endings are the suffixes that RenameThermostatSubUnits adds.
TEST_F(ThermostatTest, ARenameOnTheControllerRenamesTheSubUnits) {
  PollDevices(json::array({Hall()}));
  const Lines five{
      "NewVera Name=Lobby addr=12",          "NewVera Name=Lobby Mode addr=12.mode",
      "NewVera Name=Lobby State addr=12.state", "NewVera Name=Lobby Fan Mode addr=12.fanmode",
      "NewVera Name=Lobby Heat addr=12.heat", "NewVera Name=Lobby Cool addr=12.cool",
  };
  EXPECT_EQ(Announcements(PollDevices(json::array({Hall({{"name", "Lobby"}})}))), five);

  // Once humidity has been seen, its sub-unit is renamed too; the combined
  // set point never is.
  PollDevices(json::array({Hall({{"name", "Lobby"}, {"humidity", 40}, {"setpoint", 70}})}));
  // The same five lines with the new name, plus the humidity line at the end. The poll in between
  // kept the name "Lobby" and only brought the two extra values, so the rename to "Foyer" is what
  // triggers these lines.
  Lines six = five;
  for (auto& line : six) line = rt::ReplaceAll(line, "Lobby", "Foyer");
  six.push_back("NewVera Name=Foyer Humidity addr=12.hum");
  EXPECT_EQ(Announcements(PollDevices(json::array({Hall({{"name", "Foyer"}})}))), six);
}

// The only difference in kind from kHall is the "altid" of 0. A single NewVera is expected, for
// device 13 itself, yet the mode is still reported: "CoolOn" gives code 2 and the label Cool.
TEST_F(ThermostatTest, AThermostatWithoutAlternativeIdReportsSubUnitsButRenamesOnlyItself) {
  const json hidden{{"id", 13}, {"name", "Attic"}, {"category", 5}, {"subcategory", 1}, {"altid", 0}};
  PollDevices(json::array({hidden}));
  json renamed = hidden;
  renamed.update({{"name", "Loft"}, {"mode", "CoolOn"}});
  EXPECT_EQ(Summaries(Units(PollDevices(json::array({renamed})))),
            (Lines{
                "NewVera Name=Loft addr=13",
                "SetValue OnLb=Cool UpDt=true Valu=2 addr=13.mode",
                JsonPacket(renamed, 13),
            }));
}

}  // namespace
}  // namespace gatewaylink_test
