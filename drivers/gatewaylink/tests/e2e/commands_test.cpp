// The controller driver carrying host commands to a simulated controller:
// the action request of every kind of unit, lookups that fail, renames,
// scenes, commands handled while another one waits for the controller, and
// what the host hears when the controller refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivers/gatewaylink/tests/e2e/gatewaylink_e2e.h"
#include "tests/support/fake_home.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using gatewaylink_test::Entries;

using gatewaylink_test::kUserPass;

const std::string kLock = "/data_request?id=lu_action&DeviceNum=";
const std::string kJson = "/data_request?id=lu_action&output_format=json&DeviceNum=";
const std::string kSwitch = "/data_request?id=action&output_format=json&DeviceNum=";
const std::string kScene =
    "/data_request?id=action&output_format=json&serviceId=urn:micasaverde-com:serviceId:HomeAutomationGateway1&action=";

HttpTestReply JobTaken() {
  return HttpTestReply::Text(200, R"({"u:ActionResponse": {"JobID": "77"}})");
}

class GatewayLinkCommands : public gatewaylink_test::GatewayLinkTest {
 protected:
  void SetUp() override { controller_.ServeHome(FakeHome::Standard(), 300ms); }

  // Starts the driver and waits until the first poll's units are known
  // (the scene comes last).
  void Start(const std::string& credentials = "") {
    gatewaylink_test::Launch launch;
    launch.credentials = credentials;
    launch.quitAtEnd = false;
    StartDriver(launch);
    ASSERT_TRUE(stream_.WaitForKey("NewVeraScene", {{"addr", "S1"}}, 10s)) << "the first poll was not announced";
  }

  // Position of the first packet received so far that matches.
  long IndexOf(const std::function<bool(const HostPacket&)>& match) {
    const auto& packets = stream_.Pump();
    const auto found = std::find_if(packets.begin(), packets.end(), match);
    return found == packets.end() ? -1 : static_cast<long>(found - packets.begin());
  }
  long IndexOfAck(const std::string& id) {
    return IndexOf([&](const HostPacket& p) { return p.Key("mcmd") == "ACK" && p.Key("PkID") == id; });
  }

  // Log texts received from packet `from` on, in order.
  std::vector<std::string> LogsFrom(size_t from) {
    std::vector<std::string> texts;
    const auto& packets = stream_.Pump();
    for (size_t i = from; i < packets.size(); ++i) {
      if (packets[i].IsLog()) texts.push_back(packets[i].text);
    }
    return texts;
  }

  // The target of the last action request; empty when there was none.
  std::string LastAction() const {
    const auto actions = controller_.ActionRequests();
    return actions.empty() ? std::string() : actions.back().target;
  }
};

struct Row {
  Entries command;
  std::string request;  // empty: nothing may reach the controller
  std::string line;     // a level-4 line that must be logged, or empty
};

TEST_F(GatewayLinkCommands, EveryKindOfUnitGetsItsActionRequest) {
  Start();
  const std::string mode = "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=";
  const std::string fan = "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=";
  const std::string on = "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1";
  const Row rows[] = {
      {{{"mcmd", "ON"}, {"addr", "7"}},
       kLock + "7&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=0", ""},
      {{{"mcmd", "ON"}, {"addr", "8"}}, kJson + "8&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Up", ""},
      {{{"mcmd", "ON"}, {"addr", "3"}}, kSwitch + "3" + on, ""},
      {{{"mcmd", "ON"}, {"addr", "6.mode"}}, kSwitch + "6" + on, ""},
      {{{"mcmd", "OFF"}, {"addr", "7"}},
       kLock + "7&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=1", ""},
      {{{"mcmd", "OFF"}, {"addr", "6.mode"}}, kJson + "6" + mode + "Off", ""},
      {{{"mcmd", "OFF"}, {"addr", "6.fanmode"}}, kJson + "6" + fan + "Auto", ""},
      {{{"mcmd", "OFF"}, {"addr", "6.heat"}}, "",
       "telling sub unit heat to turn off doesn't make sense, use set value instead."},
      {{{"mcmd", "OFF"}, {"addr", "8"}}, kJson + "8&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Down", ""},
      {{{"mcmd", "OFF"}, {"addr", "3"}},
       kSwitch + "3&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=0", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.fanmode"}, {"Valu", "0"}}, kJson + "6" + fan + "Auto", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.fanmode"}, {"Valu", "1"}}, kJson + "6" + fan + "ContinuousOn", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.fanmode"}, {"Valu", "2"}}, kJson + "6" + fan + "PeriodicOn", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.fanmode"}, {"Valu", "3"}}, kJson + "6" + fan + "ContinuousOn", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.heat"}, {"Valu", "72"}},
       kJson + "6&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Heat&action=SetCurrentSetpoint&NewCurrentSetpoint=72",
       ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.cool"}, {"Valu", "78.6"}},
       kJson + "6&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Cool&action=SetCurrentSetpoint&NewCurrentSetpoint=78",
       ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "0"}}, kJson + "6" + mode + "Off", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "1"}}, kJson + "6" + mode + "HeatOn", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "2"}}, kJson + "6" + mode + "CoolOn", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "3"}}, kJson + "6" + mode + "AutoChangeOver", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "4"}}, "",
       "thermostat mode valid values are 0=off, 1=heat, 2=cool, 3=auto"},
      {{{"mcmd", "SetValue"}, {"addr", "6.state"}, {"Valu", "1"}}, "", ""},
      {{{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "40"}},
       kJson + "5&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=40", ""},
      {{{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "dim"}},
       kJson + "5&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=0", ""},
      {{{"mcmd", "SetValue"}, {"addr", "8"}, {"Valu", "30"}},
       kJson + "8&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=30", ""},
      {{{"mcmd", "Qery"}, {"addr", "3"}}, kSwitch + "3&serviceId=urn:micasaverde-com:serviceId:HaDevice1&action=Poll", ""},
      {{{"mcmd", "Stop"}, {"addr", "8"}}, kJson + "8&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Stop", ""},
  };
  for (const Row& row : rows) {
    const std::string what = row.command[0].second + " " + row.command[1].second;
    const size_t before = controller_.ActionRequests().size();
    const size_t logsBefore = stream_.Pump().size();
    const std::string id = Send(row.command);
    // The request has ended before the acknowledgement leaves.
    ASSERT_TRUE(Acked(id)) << what;
    const auto sent = ActionsFrom(before);
    if (row.request.empty()) {
      // Only the lock's check-up query may come in between.
      EXPECT_TRUE(std::all_of(sent.begin(), sent.end(),
                              [](const std::string& t) { return t.find("HaDevice1&action=Poll") != std::string::npos; }))
          << what;
    } else {
      EXPECT_NE(std::find(sent.begin(), sent.end(), row.request), sent.end()) << what;
    }
    if (!row.line.empty()) {
      const auto logs = LogsFrom(logsBefore);
      EXPECT_NE(std::find(logs.begin(), logs.end(), row.line), logs.end()) << what;
    }
  }
  // The controller took every job; only the three rows that sent nothing
  // have no job number to show.
  const auto logs = LogsFrom(0);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "result="), 3);
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& t) { return t.rfind("result=", 0) == 0; }), 3);
}

TEST_F(GatewayLinkCommands, TheCombinedSetPointFollowsTheThermostatMode) {
  Start();
  const std::string setpoint = "6&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_";
  // The home's thermostat heats.
  ASSERT_TRUE(Acked(Send({{"mcmd", "SetValue"}, {"addr", "6.setpoint"}, {"Valu", "69"}})));
  EXPECT_EQ(LastAction(), kJson + setpoint + "Heat&action=SetCurrentSetpoint&NewCurrentSetpoint=69");

  // Once the poll has reported the cooling mode, the set point is the cool one.
  ASSERT_TRUE(Acked(Send({{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "2"}})));
  ASSERT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "6.mode"}, {"Valu", "2"}}));
  ASSERT_TRUE(Acked(Send({{"mcmd", "SetValue"}, {"addr", "6.setpoint"}, {"Valu", "75"}})));
  EXPECT_EQ(LastAction(), kJson + setpoint + "Cool&action=SetCurrentSetpoint&NewCurrentSetpoint=75");

  // Off: ambiguous, logged, nothing sent.
  ASSERT_TRUE(Acked(Send({{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "0"}})));
  ASSERT_TRUE(stream_.WaitForKey("SetValue", {{"addr", "6.mode"}, {"Valu", "0"}}));
  const size_t before = controller_.ActionRequests().size();
  ASSERT_TRUE(Acked(Send({{"mcmd", "SetValue"}, {"addr", "6.setpoint"}, {"Valu", "70"}})));
  EXPECT_TRUE(ActionsFrom(before).empty());
  const auto line = stream_.WaitForLog(
      "setpoint unit ambigious when thermostat mode is off or auto. Use the heat or cool setpoint units.");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, 4);
}

TEST_F(GatewayLinkCommands, LowerCaseCommandNamesWork) {
  Start();
  ASSERT_TRUE(Acked(Send({{"mcmd", "on"}, {"addr", "3"}})));
  EXPECT_EQ(LastAction(),
            kSwitch + "3&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1");
  ASSERT_TRUE(Acked(Send({{"mcmd", "setvalue"}, {"addr", "5"}, {"Valu", "25"}})));
  EXPECT_EQ(LastAction(),
            kJson + "5&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=25");
}

TEST_F(GatewayLinkCommands, UnknownAddressesAreLoggedRefusedAndNotAcknowledged) {
  Start();
  size_t from = stream_.Pump().size();
  const std::string master = Send({{"mcmd", "ON"}, {"addr", "99"}});
  ASSERT_TRUE(stream_.WaitForLog("error handling command (ON)"));
  EXPECT_EQ(LogsFrom(from), (std::vector<std::string>{
                                "Vera has no device by the ID of 99", "there are 6 devices in the index", "key 0=(3)",
                                "key 1=(4)", "key 2=(5)", "key 3=(6)", "key 4=(7)", "key 5=(8)",
                                "error handling command (ON)"}));

  from = stream_.Pump().size();
  const std::string sub = Send({{"mcmd", "SetValue"}, {"addr", "99.mode"}, {"Valu", "1"}});
  ASSERT_TRUE(stream_.WaitForLog("error handling command (SetValue)"));
  EXPECT_EQ(LogsFrom(from), (std::vector<std::string>{"Vera has no deivce by ID of 99.mode",
                                                      "error handling command (SetValue)"}));

  from = stream_.Pump().size();
  const std::string rename = Send({{"mcmd", "RNam"}, {"addr", "99"}, {"DATA", "Shed"}});
  ASSERT_TRUE(stream_.WaitForLog("error handling command (RNam)"));
  const auto logs = LogsFrom(from);
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], "GetDeviceFromCommand returns nil for Address of (99)");

  const std::string scene = Send({{"mcmd", "ON"}, {"addr", "s99"}});
  EXPECT_TRUE(stream_.WaitForLog("No scene could be found with address: s99"));
  ASSERT_TRUE(stream_.WaitForLog("error handling command (ON)"));

  for (const auto& id : {master, sub, rename, scene}) EXPECT_FALSE(Acked(id, 200ms)) << id;
  EXPECT_TRUE(ActionsFrom(0).empty());
}

TEST_F(GatewayLinkCommands, ARenameReachesTheControllerAsOneEncodedParameter) {
  Start();
  const std::string name = "Living room & hall = cosy";
  ASSERT_TRUE(Acked(Send({{"mcmd", "RNam"}, {"addr", "5"}, {"DATA", name}})));
  const std::string target = LastAction();
  EXPECT_EQ(target, "/data_request?id=device&action=rename&device=5&name=Living%20room%20%26%20hall%20%3D%20cosy");
  EXPECT_EQ(controller_.Home().Device(5)["name"], name);

  // A name that tries to add or change parameters stays a name.
  ASSERT_TRUE(Acked(Send({{"mcmd", "RNam"}, {"addr", "4"}, {"DATA", "x&device=3&action=delete#y"}})));
  const auto parameters = QueryParameters(LastAction());
  EXPECT_EQ(parameters, (std::map<std::string, std::string>{
                            {"id", "device"}, {"action", "rename"}, {"device", "4"}, {"name", "x&device=3&action=delete#y"}}));
  EXPECT_EQ(controller_.Home().Device(3)["name"], "Porch light");
}

TEST_F(GatewayLinkCommands, AThermostatRenameNamesItsFiveSubUnits) {
  Start();
  const size_t from = stream_.Pump().size();
  const std::string id = Send({{"mcmd", "RNam"}, {"addr", "6"}, {"DATA", "Upstairs"}});
  ASSERT_TRUE(Acked(id));
  using Keys = std::map<std::string, std::string>;
  std::vector<Keys> renames;
  const auto& packets = stream_.Pump();
  for (size_t i = from; i < static_cast<size_t>(IndexOfAck(id)); ++i) {
    if (packets[i].Key("mcmd") == "NewVera") renames.push_back(packets[i].keys);
  }
  EXPECT_EQ(renames, (std::vector<Keys>{
                         {{"mcmd", "NewVera"}, {"Name", "Upstairs Mode"}, {"addr", "6.mode"}},
                         {{"mcmd", "NewVera"}, {"Name", "Upstairs State"}, {"addr", "6.state"}},
                         {{"mcmd", "NewVera"}, {"Name", "Upstairs Fan Mode"}, {"addr", "6.fanmode"}},
                         {{"mcmd", "NewVera"}, {"Name", "Upstairs Heat"}, {"addr", "6.heat"}},
                         {{"mcmd", "NewVera"}, {"Name", "Upstairs Cool"}, {"addr", "6.cool"}},
                     }));
  EXPECT_EQ(LastAction(), "/data_request?id=device&action=rename&device=6&name=Upstairs");

  // A sub-unit keeps the name the device gives it: acknowledged, not sent.
  const size_t before = controller_.ActionRequests().size();
  ASSERT_TRUE(Acked(Send({{"mcmd", "RNam"}, {"addr", "6.heat"}, {"DATA", "Warm"}})));
  EXPECT_TRUE(ActionsFrom(before).empty());
}

// The controller refuses a rename and nothing of the device changes there,
// so no poll would carry its name: the host still gets it back, after the
// rename's acknowledgement, and keeps it while the polls go on.
TEST_F(GatewayLinkCommands, ARefusedRenameGivesTheHostTheControllersNameBack) {
  Start();
  const std::map<std::string, std::string> porch{{"addr", "3"}, {"Name", "Porch light"}};
  ASSERT_TRUE(stream_.WaitForKey("NewVera", porch));  // the load's announcement
  controller_.SetActionReplyFor("action=rename", HttpTestReply::Text(200, "ERROR: rename refused"));
  ASSERT_TRUE(Acked(Send({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Garage"}})));
  ASSERT_TRUE(stream_.WaitForKey("NewVera", porch));
  EXPECT_EQ(controller_.Home().Device(3)["name"], "Porch light");
}

TEST_F(GatewayLinkCommands, TheDriverStandsStillWhileARenameWaits) {
  Start();
  controller_.SetActionReplyFor("action=rename", HttpTestReply::HoldThenAnswer(JobTaken()));
  const std::string rename = Send({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Garden light"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  const std::string on = Send({{"mcmd", "ON"}, {"addr", "4"}});
  // Nothing of the second command may happen while the rename is held.
  EXPECT_FALSE(controller_.WaitForActions(2, 500ms));
  EXPECT_FALSE(Acked(on, 100ms));
  controller_.ReleaseHeld();
  ASSERT_TRUE(Acked(rename));
  ASSERT_TRUE(Acked(on));
  EXPECT_LT(IndexOfAck(rename), IndexOfAck(on));
  EXPECT_EQ(ActionsFrom(1).size(), 1u);
}

// A device's commands reach the controller in the host's order: a second
// command for a device whose first request is still out is held until that
// request has its reply (sent at once, it could overtake the first on a
// connection of its own), and so are the host's packets behind it.
TEST_F(GatewayLinkCommands, ADevicesSecondCommandWaitsForTheReplyToItsFirst) {
  Start();
  controller_.SetActionReplyFor("Dimming1", HttpTestReply::HoldThenAnswer(JobTaken()));
  const std::string first = Send({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "40"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  const std::string second = Send({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "60"}});
  const std::string other = Send({{"mcmd", "ON"}, {"addr", "3"}});
  // Another device's command goes out beside the held one and is
  // acknowledged; the dimmer's second waits for the reply to its first.
  ASSERT_TRUE(controller_.WaitForActions(2));
  EXPECT_TRUE(Acked(other));
  EXPECT_FALSE(controller_.WaitForActions(3, 500ms)) << "the second command overtook the first";
  EXPECT_FALSE(Acked(first, 100ms));

  // The first reply lets the second go out (held in its turn).
  controller_.ReleaseHeld();
  ASSERT_TRUE(Acked(first));
  ASSERT_TRUE(controller_.WaitForActions(3));
  ASSERT_TRUE(host_.WaitUntil([&] { return controller_.HeldActionCount() == 1; }, 5s));
  controller_.ReleaseHeld();
  ASSERT_TRUE(Acked(second));
  const auto actions = ActionsFrom(0);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_NE(actions[0].find("newLoadlevelTarget=40"), std::string::npos);
  EXPECT_NE(actions[1].find("DeviceNum=3"), std::string::npos);
  EXPECT_NE(actions[2].find("newLoadlevelTarget=60"), std::string::npos);
}

// Behind a login every request is asked for the password first, and that
// 401 carries nothing out: a device's next command still waits for the
// real reply to the one before it, so the backlog keeps the host's order.
TEST_F(GatewayLinkCommands, ADevicesCommandsKeepTheirOrderBehindALogin) {
  constexpr int kCommands = 12;
  controller_.RequireBasicLogin("user", "pass");
  Start(kUserPass);
  HttpTestReply slow = JobTaken();
  slow.delay = 100ms;
  controller_.SetActionReplyFor("Dimming1", slow);
  const size_t before = controller_.ActionRequests().size();
  std::set<std::string> waiting;
  for (int i = 0; i < kCommands; ++i) {
    waiting.insert(Send({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", std::to_string(i)}}));
    controller_.WaitForActions(before + i + 1, 30ms);
  }
  ASSERT_TRUE(host_.WaitUntil(
      [&] {
        for (const auto& packet : stream_.Pump()) {
          if (packet.Key("mcmd") == "ACK") waiting.erase(packet.Key("PkID"));
        }
        return waiting.empty();
      },
      20s))
      << waiting.size() << " not acknowledged";
  // Only requests that passed the login are recorded.
  const auto actions = ActionsFrom(before);
  ASSERT_EQ(actions.size(), static_cast<size_t>(kCommands));
  for (int i = 0; i < kCommands; ++i) {
    EXPECT_NE(actions[i].find("newLoadlevelTarget=" + std::to_string(i)), std::string::npos)
        << "request " << i << " was " << actions[i];
  }
}

TEST_F(GatewayLinkCommands, CommandsAndPollsAreHandledWhileAnActionWaits) {
  // Long polls are held until something changes, as the real controller
  // holds them, so one is waiting at the controller when the command comes.
  constexpr auto kHold = 5s;
  controller_.ServeHome(FakeHome::Standard(), kHold);
  Start();
  ASSERT_TRUE(controller_.WaitForPolls(2));
  const auto outstanding = controller_.PollRequests().back();

  controller_.SetActionReplyFor("Dimming1", HttpTestReply::HoldThenAnswer(JobTaken()));
  const std::string first = Send({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "40"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  // The command began while that poll was still out, so the poll's reply is
  // not stuck beneath the command (as it would be if the command had come
  // during the poll loop's own short pause).
  ASSERT_LT(controller_.ActionRequests()[0].arrived - outstanding.arrived, kHold);

  // A change at a device reaches the host while the dimmer's request waits.
  controller_.ChangeHome([](FakeHome& home) { home.Set(FakeHome::kHallLight, "status", "0"); });
  ASSERT_TRUE(stream_.WaitForKey("OFF", {{"addr", "4"}}));
  // So does a second command, which ends first and is acknowledged first.
  const std::string second = Send({{"mcmd", "ON"}, {"addr", "3"}});
  ASSERT_TRUE(Acked(second));
  EXPECT_FALSE(Acked(first, 100ms)) << "acknowledged before its request ended";

  controller_.ReleaseHeld();
  ASSERT_TRUE(Acked(first));
  const long report = IndexOf([](const HostPacket& p) { return p.Key("mcmd") == "OFF" && p.Key("addr") == "4"; });
  EXPECT_LT(report, IndexOfAck(second));
  EXPECT_LT(IndexOfAck(second), IndexOfAck(first));
  EXPECT_EQ(ActionsFrom(0).size(), 2u);

  // Lets the last held poll go, so the controller stops without waiting.
  StopDriver();
  controller_.ChangeHome([](FakeHome& home) { home.Set(FakeHome::kHallLight, "status", "1"); });
}

// A controller that takes its time over every action while the host sends
// faster than that, each command arriving while the ones before it wait:
// every command reaches the controller once and in order, and each one is
// acknowledged soon after its own request has finished, not once the
// whole backlog has been worked through.
TEST_F(GatewayLinkCommands, AcknowledgementsDoNotWaitBehindABacklog) {
  constexpr auto kAction = 200ms;
  constexpr int kCommands = 60;
  // What a host may expect of a loaded machine (the nesting cap times the
  // action is 1.6 s); behind the whole backlog the first ones would wait
  // about 10 s.
  constexpr auto kLongestWait = 5s;
  Start();
  HttpTestReply slow = JobTaken();
  slow.delay = kAction;
  controller_.SetActionReplyFor("Dimming1", slow);
  const size_t before = controller_.ActionRequests().size();

  std::map<std::string, std::chrono::steady_clock::time_point> acked;
  const auto takeAcks = [&] {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& packet : stream_.Pump()) {
      if (packet.Key("mcmd") == "ACK") acked.emplace(packet.Key("PkID"), now);
    }
    return acked.size() == static_cast<size_t>(kCommands);
  };
  std::vector<std::string> ids;
  for (int i = 0; i < kCommands; ++i) {
    ids.push_back(Send({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", std::to_string(i)}}));
    // Paced like a host sending 20 a second, or as soon as the command has
    // reached the controller.
    controller_.WaitForActions(before + i + 1, 50ms);
    takeAcks();
  }
  ASSERT_TRUE(host_.WaitUntil(takeAcks, 30s)) << acked.size() << " of " << kCommands << " acknowledged";

  // Each command reaches the controller once and in order: they are for one
  // device, so each request waits for the reply to the one before it.
  const auto actions = controller_.ActionRequests();
  ASSERT_EQ(actions.size(), before + kCommands);
  for (int i = 0; i < kCommands; ++i) {
    const auto& action = actions[before + i];
    ASSERT_EQ(action.target, kJson + "5&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget"
                                     "&newLoadlevelTarget=" + std::to_string(i));
    const auto waited = acked.at(ids[i]) - (action.arrived + kAction);
    EXPECT_LT(waited, kLongestWait) << "command " << i << " was acknowledged "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                                    << " ms after its request ended";
  }
}

TEST_F(GatewayLinkCommands, ScenesRunAndSwitchOff) {
  Start();
  ASSERT_TRUE(Acked(Send({{"mcmd", "ON"}, {"addr", "S1"}})));
  EXPECT_EQ(LastAction(), kScene + "RunScene&SceneNum=1");
  EXPECT_TRUE(stream_.WaitForKey("ON", {{"addr", "S1"}})) << "the poll did not report the running scene";

  ASSERT_TRUE(Acked(Send({{"mcmd", "off"}, {"addr", "s1"}})));
  EXPECT_EQ(LastAction(), kScene + "SceneOff&SceneNum=1");
  EXPECT_TRUE(stream_.WaitForKey("OFF", {{"addr", "S1"}}));

  // Anything else is only logged, and still acknowledged.
  const size_t before = controller_.ActionRequests().size();
  ASSERT_TRUE(Acked(Send({{"mcmd", "Stop"}, {"addr", "S1"}})));
  const auto line = stream_.WaitForLog("unknown command to a scene. No action taken. Scenes may be controlled on or off");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, 4);
  EXPECT_TRUE(ActionsFrom(before).empty());
  for (const std::string& text : LogsFrom(0)) EXPECT_EQ(text.rfind("result=", 0), std::string::npos) << text;
}

// The controller reads a scene command on a kept connection and closes it
// without answering: a scene may toggle or step things, so it must reach
// the controller once, however it fails.
TEST_F(GatewayLinkCommands, ASceneCommandDroppedUnansweredIsNotSentAgain) {
  Start();
  controller_.SetActionReplyFor("SceneNum=", HttpTestReply::Close());
  const size_t before = controller_.ActionRequests().size();
  const std::vector<Entries> commands = {{{"mcmd", "ON"}, {"addr", "S1"}},
                                         {{"mcmd", "OFF"}, {"addr", "S1"}},
                                         {{"mcmd", "ON"}, {"addr", "S1"}}};
  for (const Entries& command : commands) {
    // A switch request first leaves a kept connection behind.
    ASSERT_TRUE(Acked(Send({{"mcmd", "ON"}, {"addr", "3"}})));
    ASSERT_TRUE(Acked(Send(command)));
  }
  std::vector<std::string> scenes;
  for (const std::string& target : ActionsFrom(before)) {
    if (target.find("SceneNum=") != std::string::npos) scenes.push_back(target);
  }
  EXPECT_EQ(scenes, (std::vector<std::string>{kScene + "RunScene&SceneNum=1", kScene + "SceneOff&SceneNum=1",
                                             kScene + "RunScene&SceneNum=1"}));
}

TEST_F(GatewayLinkCommands, SetValuesReachAControllerThatDemandsALogin) {
  controller_.RequireBasicLogin("user", "pass");
  Start(kUserPass);
  const Row rows[] = {
      {{{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "40"}},
       kJson + "5&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=40", ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.heat"}, {"Valu", "66"}},
       kJson + "6&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Heat&action=SetCurrentSetpoint&NewCurrentSetpoint=66",
       ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.mode"}, {"Valu", "3"}},
       kJson + "6&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=AutoChangeOver",
       ""},
      {{{"mcmd", "SetValue"}, {"addr", "6.fanmode"}, {"Valu", "2"}},
       kJson + "6&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=PeriodicOn", ""},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(Acked(Send(row.command))) << row.request;
    // Only requests that passed the login are recorded.
    EXPECT_EQ(LastAction(), row.request);
  }
  EXPECT_EQ(controller_.Home().Device(5)["level"], "40");
  for (const std::string& text : LogsFrom(0)) {
    EXPECT_EQ(text.rfind("result=", 0), std::string::npos) << text;
    EXPECT_EQ(text.find("Vera requests Password"), std::string::npos) << text;
  }
}

TEST_F(GatewayLinkCommands, ARefusedOrUnansweredActionIsLoggedAndNotReportedAsDone) {
  Start();
  controller_.SetActionReplyFor("SwitchPower1", HttpTestReply::Text(500, "  ERROR: device is busy \r\n"));
  controller_.SetActionReplyFor("DoorLock1", HttpTestReply::Close());

  ASSERT_TRUE(Acked(Send({{"mcmd", "ON"}, {"addr", "3"}})));
  const auto refused = stream_.WaitForLog("result=ERROR: device is busy");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "result=ERROR: device is busy");
  EXPECT_EQ(refused->level, 4);

  ASSERT_TRUE(Acked(Send({{"mcmd", "ON"}, {"addr", "7"}})));
  const auto unanswered = stream_.WaitForLog("result=");
  ASSERT_TRUE(unanswered);
  EXPECT_EQ(unanswered->text, "result=");
  EXPECT_EQ(unanswered->level, 4);

  // The refused command is not awaited: a change made at the switch by
  // hand reaches the host as itself, not held back as "NoOp" and not
  // marked as the end of a job.
  const size_t from = stream_.Pump().size();
  controller_.ChangeHome([](FakeHome& home) { home.Set(FakeHome::kPorchLight, "status", "1"); });
  // The device JSON closes the update; its status packet came just before.
  ASSERT_TRUE(stream_.WaitForPacket([](const HostPacket& p) {
    return p.Key("mcmd") == "JSON" && p.Key("addr") == "3" && p.Key("JSdt").find(R"("status":"1")") != std::string::npos;
  }));
  std::vector<std::map<std::string, std::string>> reports;
  const auto& packets = stream_.Pump();
  for (size_t i = from; i < packets.size(); ++i) {
    if (packets[i].IsKeyValue() && !packets[i].IsLog() && packets[i].Key("addr") == "3" && packets[i].Key("mcmd") != "JSON") {
      reports.push_back(packets[i].keys);
    }
  }
  EXPECT_EQ(reports, (std::vector<std::map<std::string, std::string>>{{{"mcmd", "ON"}, {"addr", "3"}}}));
}

TEST_F(GatewayLinkCommands, DebugModeAddsTheTimingAndReplyLines) {
  Start();
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  ASSERT_TRUE(stream_.WaitForLog("DEBUG MODE ON"));
  ASSERT_TRUE(Acked(Send({{"mcmd", "ON"}, {"addr", "3"}})));
  const auto took = stream_.WaitForLog("ON command handling began at: ");
  ASSERT_TRUE(took);
  EXPECT_NE(took->text.find(" and took "), std::string::npos) << took->text;
  EXPECT_TRUE(stream_.WaitForLog("vera job reply was: {\"u:ActionResponse\": {\"JobID\": \""));
  ASSERT_TRUE(Acked(Send({{"mcmd", "OFF"}, {"addr", "3"}})));
  EXPECT_TRUE(stream_.WaitForLog("OFF command handling began at: "));
}

TEST_F(GatewayLinkCommands, UnitDumpsSimulatedDevicesAndUnknownCommands) {
  Start();
  size_t from = stream_.Pump().size();
  ASSERT_TRUE(Acked(Send({{"mcmd", "setUnits"}})));
  EXPECT_EQ(LogsFrom(from),
            (std::vector<std::string>{
                "we are handling a setMyUnits command!", "waiting for units was already false, doing nothing",
                "Quillard database dump received when none was requested, this is informational only, not an error"}));

  // A device record from the host: a new one is announced, a known one updated.
  ASSERT_TRUE(Acked(Send({{"mcmd", "SimPacket"}, {"DATA", R"({"id": 40, "name": "Garage", "category": 3, "status": "1"})"}})));
  EXPECT_TRUE(stream_.WaitForKey("NewVera", {{"addr", "40"}, {"Name", "Garage"}}));
  ASSERT_TRUE(Acked(Send({{"mcmd", "SimPacket"}, {"DATA", R"({"id": 3, "status": "1"})"}})));
  EXPECT_TRUE(stream_.WaitForKey("ON", {{"addr", "3"}}));
  ASSERT_TRUE(Acked(Send({{"mcmd", "SimPacket"}, {"DATA", "{not json"}})));
  EXPECT_TRUE(stream_.WaitForLog("unable to parse the provided data into a JSON object"));
  // A record without "id" is an error the driver logs and survives; the
  // packet is neither acknowledged nor refused.
  const std::string noId = Send({{"mcmd", "SimPacket"}, {"DATA", R"({"name": "Nobody"})"}});
  EXPECT_TRUE(stream_.WaitForLog("global unhandled exception"));
  EXPECT_FALSE(Acked(noId, 200ms));
  EXPECT_FALSE(stream_.WaitForLog("error handling command (SimPacket)", 100ms));

  from = stream_.Pump().size();
  const std::string unknown = Send({{"mcmd", "Blink"}, {"addr", "3"}});
  ASSERT_TRUE(stream_.WaitForLog("error handling command (Blink)"));
  EXPECT_FALSE(Acked(unknown, 200ms));
  EXPECT_TRUE(ActionsFrom(0).empty());
}

}  // namespace
