// A known device brought up to date by a poll: job outcomes, renames, the
// status packet, the device JSON and the pseudo sub-unit readings.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "runtime/tests/fake_clock.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Each test brings a device in through Known, changes its description and passes that to Update,
// whose packets show what the second poll told the host.
class DeviceUpdateTest : public DriverTest {
 protected:
  // Loads the device and forgets what the load sent.
  cVeraDevice& Known(const json& device) {
    PollDevices(json::array({device}));
    // Returns the record itself and not a copy, so a test can set its fields and see what later
    // updates do to them.
    return Device(device["id"]);
  }
  Packets Update(const json& device) { return PollDevices(json::array({device})); }
  // The stamp comes from the loop's clock. A test that moves time must create its FakeClock before
  // calling this, or the age of the action would be measured across two clocks.
  static void MarkPending(cVeraDevice& device) { device.pendingCommand = rt::EventLoop::Instance().Now(); }

  static json Lamp(const char* status) {
    return json{{"id", 10}, {"name", "Lamp"}, {"category", 3}, {"status", status}};
  }
  static json Dimmer(int level) { return json{{"id", 11}, {"name", "Hall"}, {"category", 2}, {"level", level}}; }
  static json With(json device, const json& more) {
    // The description is passed by value, so the caller's stays as it was. Keys already present
    // are overwritten and new ones added: With(Lamp("1"), {{"name", "LAMP"}}) differs from the
    // lamp in its name alone.
    device.update(more);
    return device;
  }
};

TEST_F(DeviceUpdateTest, AFailedJobIsReportedWithItsComment) {
  cVeraDevice& lamp = Known(Lamp("1"));
  MarkPending(lamp);
  const json reply = With(Lamp("1"), {{"state", 3}, {"comment", "Lamp: failed to send"}});
  // State 3 ends the action as failed. The lamp's status is sent although it is still "1", so the
  // host gets the actual state after the error.
  EXPECT_EQ(Summaries(Update(reply)), (Lines{
                                          "InterfaceError addr=10",
                                          "log(4): Lamp: failed to send",
                                          "ON NScp=true UpDt=true addr=10",
                                          JsonPacket(reply, 10),
                                      }));
  EXPECT_FALSE(lamp.pendingCommand);
  EXPECT_FALSE(lamp.WaitingQuery);
}

TEST_F(DeviceUpdateTest, AJobDoneWithoutAChangeSendsNoStatus) {
  cVeraDevice& lamp = Known(Lamp("1"));
  MarkPending(lamp);
  const json reply = With(Lamp("1"), {{"state", 4}});
  // State 4 ends the action as done. With the status unchanged, only the JSON goes out.
  EXPECT_EQ(Summaries(Update(reply)), Lines{JsonPacket(reply, 10)});
  EXPECT_FALSE(lamp.pendingCommand);
}

TEST_F(DeviceUpdateTest, APendingActionTimesOutAfterThreeHundredSeconds) {
  rt::FakeClock clock;
  cVeraDevice& lamp = Known(Lamp("1"));
  MarkPending(lamp);

  clock.Advance(300s);
  // State 1 settles nothing, so only the age of the action could end it here.
  Update(With(Lamp("1"), {{"state", 1}}));
  EXPECT_TRUE(lamp.pendingCommand) << "at exactly 300 seconds the action is still pending";

  // The limit is exceeded at 301 seconds, not reached at 300.
  clock.Advance(1s);
  const json reply = With(Lamp("0"), {{"state", 4}});
  EXPECT_EQ(Summaries(Update(reply)),
            (Lines{
                "log(4): pending command timeout waiting for success or failure from Vera with unit Lamp",
                "OFF addr=10",  // no "UpDt": the job state of this reply was not looked at
                JsonPacket(reply, 10),
            }));
  EXPECT_FALSE(lamp.pendingCommand);
}

TEST_F(DeviceUpdateTest, ASuccessCommentEndsAnActionOnlyTogetherWithALockState) {
  // Three things are needed together: a job state, a success comment and a "locked" field. The
  // first case has them all; each of the others lacks one and stays pending.
  const struct {
    json extra;
    bool stillPending;
  } cases[] = {
      {json{{"state", 1}, {"comment", "Front: Success!"}, {"locked", "0"}}, false},
      {json{{"state", 1}, {"comment", "Front: SUCCESS"}}, true},
      {json{{"state", 1}, {"comment", "Front: waiting"}, {"locked", "0"}}, true},
      {json{{"comment", "Front: success"}, {"locked", "0"}}, true},  // no job state at all
  };
  for (const auto& c : cases) {
    cVeraDevice& lamp = Known(Lamp("1"));
    // All cases use the same lamp, so each round marks a new action after Known has polled it
    // again.
    MarkPending(lamp);
    Update(With(Lamp("1"), c.extra));
    EXPECT_EQ(lamp.pendingCommand.has_value(), c.stillPending) << c.extra.dump();
  }
}

TEST_F(DeviceUpdateTest, ACommentIsLoggedAndAJobStateIgnoredWhenNothingIsPending) {
  Known(Lamp("1"));
  const json reply = With(Lamp("1"), {{"state", 3}, {"comment", "Lamp: idle"}});
  // Without a pending action, state 3 causes no InterfaceError and the comment is logged at level
  // 2 instead of 4.
  EXPECT_EQ(Summaries(Update(reply)), (Lines{"log(2): Lamp: idle", JsonPacket(reply, 10)}));
  const json quiet = With(Lamp("1"), {{"comment", ""}});
  EXPECT_EQ(Summaries(Update(quiet)), Lines{JsonPacket(quiet, 10)});
}

TEST_F(DeviceUpdateTest, ARenameOnTheControllerIsAnnouncedUnlessOnlyLetterCaseChanged) {
  cVeraDevice& lamp = Known(Lamp("1"));
  Update(With(Lamp("1"), {{"name", "LAMP"}}));
  // The record keeps its old spelling, "Lamp", when only the case differs.
  EXPECT_EQ(lamp.name, "Lamp");

  const json renamed = With(Lamp("1"), {{"name", "Desk lamp"}});
  // The announcement of a rename carries just the name and the address, none of the category
  // fields of a first load.
  EXPECT_EQ(Summaries(Update(renamed)), (Lines{"NewVera Name=Desk lamp addr=10", JsonPacket(renamed, 10)}));
  EXPECT_EQ(lamp.name, "Desk lamp");
}

TEST_F(DeviceUpdateTest, ALockReportsItsStateAndArmsACheckup) {
  const json unlocked{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", "0"}};
  Known(unlocked);
  const json locked = With(unlocked, {{"locked", "1"}});
  EXPECT_EQ(Summaries(Update(locked)), (Lines{
                                           "log(2): state change for door lock, will query in 30 seconds",
                                           "OFF addr=25",
                                           JsonPacket(locked, 25),
                                       }));
  // This poll turns the lock back to unlocked. The one after it repeats the same state, and so
  // yields the JSON alone.
  EXPECT_EQ(Summary(Units(Update(unlocked))[0]), "ON addr=25");
  EXPECT_TRUE(Units(Update(unlocked)).size() == 1u) << "an unchanged lock sends only its JSON";
}

TEST_F(DeviceUpdateTest, ABatteryLevelIsSentOnEveryUpdate) {
  const json sensor{{"id", 30}, {"name", "Window"}, {"category", 4}, {"tripped", "0"}, {"batterylevel", 87}};
  Known(sensor);
  // Nothing changes between the rounds, so a NoOp has to carry the battery level both times.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Summaries(Update(sensor)), (Lines{"NoOp Batt=87 addr=30", JsonPacket(sensor, 30)}));
  }
  const json dimmer = With(Dimmer(30), {{"batterylevel", "55"}});
  Known(dimmer);
  // When there is a change to report, here from 30 to 50, the level travels in that packet and no
  // separate NoOp is sent.
  EXPECT_EQ(Summary(Update(With(Dimmer(50), {{"batterylevel", "55"}}))[0]), "SetValue Batt=55 Valu=50 addr=11");
}

// A change seen while an action is pending goes out as "NoOp"; the host
// hears the value for real once the action's outcome is known.
TEST_F(DeviceUpdateTest, AChangeSeenWhileAnActionIsPendingIsReportedWhenTheJobEnds) {
  cVeraDevice& dimmer = Known(Dimmer(30));
  MarkPending(dimmer);

  const json moving = With(Dimmer(50), {{"state", 1}});
  // The record already takes over level 50 here. The later poll with the same level is thus no
  // change, and its SetValue comes from the report still owed.
  EXPECT_EQ(Summaries(Update(moving)), (Lines{"NoOp Valu=50 addr=11", JsonPacket(moving, 11)}));

  const json done = With(Dimmer(50), {{"state", 4}});
  EXPECT_EQ(Summaries(Update(done)), (Lines{"SetValue UpDt=true Valu=50 addr=11", JsonPacket(done, 11)}));

  // Reported once: the next poll with the same level says nothing more.
  EXPECT_EQ(Summaries(Update(Dimmer(50))), Lines{JsonPacket(Dimmer(50), 11)});
}

TEST_F(DeviceUpdateTest, AChangeSeenWhileAnActionIsPendingIsReportedAfterTheTimeOutToo) {
  rt::FakeClock clock;
  cVeraDevice& lamp = Known(Lamp("0"));
  MarkPending(lamp);
  EXPECT_EQ(Summary(Update(Lamp("1"))[0]), "NoOp addr=10");
  // One second over the limit of 300, so the next poll gives up the action before it reports.
  clock.Advance(301s);
  // The status is the same "1" as in the poll before; ON is sent because the earlier NoOp left the
  // report owed.
  const auto units = Units(Update(Lamp("1")));
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(Summary(units[0]), "ON addr=10");
}

TEST_F(DeviceUpdateTest, AnOwedReportOfAWindowCoveringCarriesOnlyItsAddress) {
  const json blind{{"id", 40}, {"name", "Blind"}, {"category", 8}};
  cVeraDevice& device = Known(blind);
  // Set by hand to owe the host a report without a pending action. It must be cleared once that
  // report is out, or each later poll would send it again.
  device.WaitingQuery = true;
  EXPECT_EQ(Summaries(Update(blind)), (Lines{"<no mcmd> addr=40", JsonPacket(blind, 40)}));
  EXPECT_FALSE(device.WaitingQuery);
}

TEST_F(DeviceUpdateTest, AThermostatTemperatureReachesItsMasterUnitAndItsTemperatureSubUnit) {
  const json warm{{"id", 50}, {"name", "Hall"}, {"category", 5}, {"subcategory", 1}, {"altid", "4"}, {"temperature", 70}};
  Known(warm);
  const json warmer = With(warm, {{"temperature", 71}});
  // One reading gives two values: the master's goes out before the JSON, the one for 50.temp after
  // it.
  EXPECT_EQ(Summaries(Update(warmer)), (Lines{
                                           "SetValue Valu=71 addr=50",
                                           JsonPacket(warmer, 50),
                                           "SetValue Valu=71 addr=50.temp",
                                       }));
}

TEST_F(DeviceUpdateTest, SensorsReportTheirOwnReadingOnlyOnce) {
  const json humid{{"id", 60}, {"name", "Bath"}, {"category", 16}, {"humidity", 40}};
  Known(humid);
  const json humider = With(humid, {{"humidity", 45}});
  // A humidity sensor's new reading of 45 reaches the host only inside its JSON.
  EXPECT_EQ(Summaries(Update(humider)), Lines{JsonPacket(humider, 60)});

  const json dark{{"id", 61}, {"name", "Porch"}, {"category", 18}, {"light", 10}};
  Known(dark);
  const json bright = With(dark, {{"light", "250"}});
  // The light sensor reports under its own address, 61, with no 61.light besides, and a reading
  // sent as text is accepted where the first was a number.
  EXPECT_EQ(Summaries(Update(bright)), (Lines{"SetValue Valu=250 addr=61", JsonPacket(bright, 61)}));
}

TEST_F(DeviceUpdateTest, PowerIsSentOnEveryUpdateEnergyOnlyWhenItChanged) {
  const json plug = With(Lamp("1"), {{"kwh", "2.5"}, {"watts", "12.0"}});
  Known(plug);
  // The watts are repeated although they did not change, and the text "12.0" is passed on without
  // being reformatted. The kwh value stays at 2.5 and is left out.
  EXPECT_EQ(Summaries(Update(plug)), (Lines{JsonPacket(plug, 10), "SetValue Valu=12.0 addr=10.watts"}));
  const json more = With(plug, {{"kwh", 2.75}});
  EXPECT_EQ(Summaries(Update(more)),
            (Lines{JsonPacket(more, 10), "SetValue Valu=2.75 addr=10.kwh", "SetValue Valu=12.0 addr=10.watts"}));
}

TEST_F(DeviceUpdateTest, ALightReadingOfAnotherDeviceCarriesTheSubUnitName) {
  const json sensor{{"id", 70}, {"name", "Multi"}, {"category", 4}, {"tripped", "0"}, {"light", 3}};
  Known(sensor);
  const auto units = Units(Update(With(sensor, {{"light", 9}})));
  ASSERT_FALSE(units.empty());
  // The sub-unit's reading follows the JSON, so it is the last packet. It repeats the name, which
  // the kwh and watts readings do not.
  EXPECT_EQ(Summary(units.back()), "SetValue Name=Multi light Valu=9 addr=70.light");
}

}  // namespace
}  // namespace gatewaylink_test
