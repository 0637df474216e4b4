// A device seen for the first time: its record, its host units and the
// first report of its state.
#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/gatewaylink/tests/driver_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class DeviceLoadTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // An id outside this table gets the name "unknown", as category 8 does in the window covering
    // test. A category that was inferred rather than sent is announced with an empty name, even
    // when its id is listed here.
    Globals::gVera->CategoriesByID = {{3, "On/Off Switch"}, {5, "Thermostat"}, {7, "Door lock"}};
  }
  Packets Load(const json& device) { return PollDevices(json::array({device})); }
};

TEST_F(DeviceLoadTest, ASwitchWithEnergyReadingsIsAnnouncedThenReported) {
  const json lamp{{"id", 12},       {"name", "Lamp"}, {"category", 3},  {"subcategory", 0},
                  {"status", "1"}, {"kwh", "1.5"},   {"watts", "60"}};
  // The whole sequence is compared, so order counts: the sub-units 12.kwh and 12.watts are
  // announced before the lamp itself, then come the lamp's state and its JSON, and the two
  // readings go last.
  EXPECT_EQ(Summaries(Load(lamp)),
            (Lines{
                "log(2): found KWH info sending, update for unit (Lamp kwh)",
                "NewVera Catg=21 CtNm=pseudo power Dimm=true Name=Lamp kwh RdNL=true SCat=0 addr=12.kwh",
                "log(2): found watts info, sending update for unit (Lamp watts)",
                "NewVera Catg=21 CtNm=pseudo power Dimm=true Name=Lamp watts RdNL=true SCat=0 addr=12.watts",
                "log(2): sending Quillard command for new unit (Lamp)",
                "NewVera Catg=3 CtNm=On/Off Switch Name=Lamp SCat=0 Valu=-12345 addr=12",
                "ON UpDt=true addr=12",
                JsonPacket(lamp, 12),
                "SetValue Valu=1.5 addr=12.kwh",
                "SetValue Valu=60 addr=12.watts",
            }));
  const cVeraDevice& device = Device(12);
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.CategoryName, "On/Off Switch");
  EXPECT_EQ(device.MyJSON, lamp);
}

// The state a device has when it is first seen reaches the host with the
// first report, also when it equals the record's starting value.
TEST_F(DeviceLoadTest, TheStateAtFirstLoadReachesTheHost) {
  // Locks read the other way round from switches: locked "0" is reported as ON and locked "1" as
  // OFF. Values may arrive as text or as numbers, as status does in the first two cases.
  const struct {
    json device;
    const char* report;
  } cases[] = {
      {json{{"id", 1}, {"category", 3}, {"status", "1"}}, "ON UpDt=true addr=1"},
      {json{{"id", 2}, {"category", 3}, {"status", 0}}, "OFF UpDt=true addr=2"},
      {json{{"id", 3}, {"category", -1}, {"status", "0"}}, "OFF UpDt=true addr=3"},
      {json{{"id", 4}, {"category", 7}, {"locked", "0"}}, "ON UpDt=true addr=4"},
      {json{{"id", 5}, {"category", 7}, {"locked", "1"}}, "OFF UpDt=true addr=5"},
      {json{{"id", 6}, {"category", 4}, {"tripped", "0"}}, "OFF UpDt=true addr=6"},
      {json{{"id", 7}, {"category", 2}, {"level", "40"}}, "SetValue UpDt=true Valu=40 addr=7"},
      {json{{"id", 8}, {"category", 17}, {"temperature", "21.5"}}, "SetValue UpDt=true Valu=21.5 addr=8"},
  };
  // The cases share one controller, so each needs an id of its own; a repeated id would be an
  // update instead of a first load.
  for (const auto& c : cases) {
    const auto units = Units(Load(c.device));
    ASSERT_GE(units.size(), 2u) << c.device.dump();
    // Index 0 is the NewVera announcement and index 1 the first state report, which is why at
    // least two units are asserted before this.
    EXPECT_EQ(Summary(units[1]), c.report) << c.device.dump();
  }
}

TEST_F(DeviceLoadTest, ALockLoadedLockedIsCheckedUpOnAndAnUnlockedOneIsNot) {
  // A record starts unlocked, so a lock that is locked at load has changed.
  const struct {
    json device;
    bool armed;
  } cases[] = {
      {json{{"id", 4}, {"category", 7}, {"locked", "1"}}, true},
      {json{{"id", 5}, {"category", 7}, {"locked", "0"}}, false},
      {json{{"id", 6}, {"category", 7}}, false},
  };
  // The log line and the timer have to agree in each case. A lock that sends no "locked" field
  // counts as unchanged and gets neither.
  for (const auto& c : cases) {
    const auto logs = Logs(Load(c.device));
    const bool logged = std::any_of(logs.begin(), logs.end(), [](const HostPacket& line) {
      return line.text == "state change for door lock, will query in 30 seconds" && line.level == 2;
    });
    EXPECT_EQ(logged, c.armed) << c.device.dump();
    EXPECT_EQ(Device(c.device["id"].get<int>()).doorLockChekcbackTimer != nullptr, c.armed) << c.device.dump();
  }
}

TEST_F(DeviceLoadTest, ADescriptionWithOnlyAnIdIsAnnouncedWithEmptyFields) {
  // The id is sent as text here and still becomes address 12. Without a category or subcategory
  // the announcement falls back to 0 and -1, and with no state field nothing is reported between
  // the announcement and the JSON.
  EXPECT_EQ(Summaries(Load(json{{"id", "12"}})),
            (Lines{
                "log(4): no name found in JSON at ID 12",
                "log(4): no category found in JSON at id 12",
                "log(2): received device with no category or subcategory, looking for known parameters",
                "log(2): sending Quillard command for new unit ()",
                "NewVera Catg=0 CtNm= Name= SCat=-1 Valu=-12345 addr=12",
                JsonPacket(json{{"id", "12"}}, 12),
            }));
}

TEST_F(DeviceLoadTest, ADescriptionWithoutIdIsLoggedAndForgotten) {
  const auto packets = Capture([] {
    // LoadFromJSON is called directly on a fresh record, without going through a device poll. One
    // log line is all that may come of it, and the record must not end up in VeraDevicesByID.
    const auto device = std::make_shared<cVeraDevice>();
    device->LoadFromJSON(json{{"name", "ghost"}, {"pincodes", "<VERSION=3>\t1,1,0,4711,Bob,2"}});
  });
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].level, 4);
  EXPECT_EQ(packets[0].text.rfind("no ID was found, cannot continue ", 0), 0u) << packets[0].text;
  // The device name stays in the logged description while the PIN code is taken out, so the line
  // can still be traced to a device.
  EXPECT_NE(packets[0].text.find("ghost"), std::string::npos);
  EXPECT_EQ(packets[0].text.find("4711"), std::string::npos) << "a PIN code reached the log";
  EXPECT_TRUE(Globals::gVera->VeraDevicesByID.empty());
}

TEST_F(DeviceLoadTest, AThermostatWithoutAlternativeIdGetsNoHostUnit) {
  // An altid of "0" counts as having none. The readings for temperature and humidity do not bring
  // a unit either, yet the record is kept under id 30.
  EXPECT_TRUE(Units(Load(json{{"id", 30}, {"name", "Hall"}, {"category", 5}, {"subcategory", 1}, {"altid", "0"},
                              {"temperature", 20}, {"humidity", 40}}))
                  .empty());
  EXPECT_EQ(Globals::gVera->VeraDevicesByID.count(30), 1u);
}

// Addresses of the units a load announced, in order.
Lines Announced(const Packets& packets) {
  Lines addresses;
  for (const auto& packet : packets) {
    // State reports and JSON packets carry other commands and are skipped, so the result shows
    // just which units were created.
    if (packet.Key("mcmd") == "NewVera") addresses.push_back(packet.Key("addr"));
  }
  return addresses;
}

TEST_F(DeviceLoadTest, AThermostatOfAnotherSubcategoryIsOnlyAMasterUnit) {
  // The altid "7" lets the master unit through. With subcategory 2, the temperature of 20 travels
  // as the master's own value and no address such as 31.temp is announced.
  const auto units = Units(Load(json{{"id", 31}, {"name", "Hall"}, {"category", 5}, {"subcategory", 2},
                                     {"altid", "7"}, {"temperature", 20}, {"humidity", 40}}));
  ASSERT_GE(units.size(), 1u);
  EXPECT_EQ(Summary(units[0]), "NewVera Catg=5 CtNm=Thermostat Dimm=true Name=Hall RdNL=true SCat=2 Valu=20 addr=31");
  EXPECT_EQ(Announced(units), Lines{"31"});
}

TEST_F(DeviceLoadTest, AWindowCoveringIsADimmableUnitThatTakesCommands) {
  const auto units = Units(Load(json{{"id", 40}, {"name", "Blind"}, {"category", 8}, {"subcategory", 0}}));
  ASSERT_GE(units.size(), 1u);
  // Dimm and RdNL are both "False" here, where the thermostat and the pseudo sub-units have
  // "true". The value is -12345 because the description has no reading to put there.
  EXPECT_EQ(Summary(units[0]), "NewVera Catg=8 CtNm=unknown Dimm=False Name=Blind RdNL=False SCat=0 Valu=-12345 addr=40");
}

TEST_F(DeviceLoadTest, TheCategoryOfADescriptionWithoutOneIsInferred) {
  // The cases show the order of precedence: tripped wins over temperature, temperature over
  // humidity, and humidity over light. The last case sends category 0 with subcategory 5, so
  // nothing is inferred from its light reading and both numbers stay as sent.
  const struct {
    json device;
    int category;
    int subcategory;
    const char* line;
  } cases[] = {
      {json{{"id", 50}, {"tripped", "0"}, {"temperature", 20}}, 4, 3,
       "found alarm trip data, treating like a motion sensor"},
      {json{{"id", 51}, {"temperature", 20}, {"humidity", 30}}, 17, -1, "found temperature treating as temperature sensor"},
      {json{{"id", 52}, {"humidity", 30}, {"light", 5}}, 16, -1, "found humidity, treating as humidity sensor"},
      {json{{"id", 53}, {"light", 5}}, 18, -1, "found light, treating as light sensor"},
      {json{{"id", 54}, {"category", 0}, {"subcategory", 5}, {"light", 5}}, 0, 5, nullptr},
  };
  for (const auto& c : cases) {
    const auto logs = Logs(Load(c.device));
    const int id = c.device["id"];
    EXPECT_EQ(Device(id).category, c.category) << c.device.dump();
    EXPECT_EQ(Device(id).subcategory, c.subcategory) << c.device.dump();
    const bool logged = std::any_of(logs.begin(), logs.end(), [&](const HostPacket& p) {
      // The null test must come first, because comparing a std::string with a null pointer is
      // undefined. A case without a line therefore never matches, which is what the expectation
      // below asks for.
      return c.line && p.text == c.line && p.level == 2;
    });
    EXPECT_EQ(logged, c.line != nullptr) << c.device.dump();
  }
}

TEST_F(DeviceLoadTest, AMotionSensorWithATemperatureGetsATemperatureSubUnit) {
  const auto units = Units(Load(json{{"id", 50}, {"name", "Porch"}, {"tripped", "0"}, {"temperature", 20}}));
  // The temperature of 20 shows up twice: in the announcement of the motion sensor and as the
  // reading of 50.temp. The sensor's own report is OFF and comes from tripped "0".
  EXPECT_EQ(Summaries(units),
            (Lines{
                "NewVera Catg=17 CtNm=pseudo temperature Dimm=true Name=Porch temperature RdNL=true SCat=0 addr=50.temp",
                "NewVera Catg=4 CtNm= Name=Porch SCat=3 Valu=20 addr=50",
                "OFF UpDt=true addr=50",
                JsonPacket(json{{"id", 50}, {"name", "Porch"}, {"tripped", "0"}, {"temperature", 20}}, 50),
                "SetValue Valu=20 addr=50.temp",
            }));
}

TEST_F(DeviceLoadTest, AMissingCategoryWithThermostatStateMakesAThermostat) {
  const json device{{"id", 60}, {"name", "Den"}, {"hvacstate", "Idle"}, {"altid", "3"}};
  const auto packets = Load(device);
  EXPECT_EQ(Device(60).category, 5);
  // Only the category is inferred from hvacstate; the subcategory stays at -1.
  EXPECT_EQ(Device(60).subcategory, -1);
  const auto units = Units(packets);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(Summary(units[0]), "NewVera Catg=5 CtNm= Dimm=true Name=Den RdNL=true SCat=-1 Valu=-12345 addr=60");
  const auto logs = Logs(packets);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const HostPacket& p) {
    // This inference is logged at level 4, while those from sensor readings use level 2.
    return p.text == "no category specified but found HVACState parameter, treating as a thermostat." && p.level == 4;
  }));
}

TEST_F(DeviceLoadTest, ALightReadingOfAThermostatGetsAPseudoSubUnitButTemperatureAndHumidityDoNot) {
  const auto units = Units(Load(json{{"id", 61}, {"name", "Den"}, {"category", 5}, {"subcategory", 2}, {"altid", "3"},
                                     {"temperature", 20}, {"humidity", 40}, {"light", 7}}));
  // The sub-unit comes before its master. Temperature 20 and humidity 40 leave no address of their
  // own, light 7 does.
  EXPECT_EQ(Announced(units), (Lines{"61.light", "61"}));
}

}  // namespace
}  // namespace gatewaylink_test
