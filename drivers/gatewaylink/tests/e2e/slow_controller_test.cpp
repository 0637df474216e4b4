// gatewaylink against a controller as a large installation's behaves: a
// device off the network makes its actions take seconds or never end,
// replies run to megabytes, and a login is demanded of every request. A
// slow device holds up only its own commands, every command is answered
// once, the driver idles while it waits, memory comes back after a large
// reply, and a login costs the controller one refusal, not one per request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/tests/e2e/gatewaylink_e2e.h"
#include "tests/support/host_endings.h"
#include "tests/support/http_test_server.h"
#include "tests/support/process_memory.h"

namespace gatewaylink_test {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 12;
// How soon a command that nothing holds up must reach the controller, and
// be acknowledged once the controller has answered it.
constexpr auto kPromptly = 1s;

// A home of switches 1 to kDevices and one scene, as the first (full) poll
// reply.
std::string HomeOfSwitches() {
  json devices = json::array();
  for (int id = 1; id <= kDevices; ++id) {
    devices.push_back({{"id", id}, {"name", "Switch " + std::to_string(id)}, {"category", 3}, {"status", "0"}});
  }
  const json scenes = json::array({json{{"id", 1}, {"name", "All off"}, {"active", 0}}});
  return json{{"loadtime", 1}, {"dataversion", 1}, {"devices", devices}, {"scenes", scenes}}.dump();
}

HttpTestReply JobTakenAfter(std::chrono::milliseconds delay) {
  HttpTestReply reply = HttpTestReply::Json(200, R"({"u:SetTarget": {"JobID": "9"}})");
  reply.delay = delay;
  return reply;
}

// The part of an action request's target that names the device.
std::string DeviceFragment(int id) { return "DeviceNum=" + std::to_string(id) + "&"; }

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

class GatewayLinkSlowController : public GatewayLinkTest {
 protected:
  // Starts the driver and waits until every switch is announced.
  void Start(const std::string& credentials = "") {
    StartDriver({credentials});
    ASSERT_TRUE(stream_.WaitForKey("NewVera", {{"addr", std::to_string(kDevices)}}, 10s)) << "no units announced";
  }

  void SlowDevice(int id, const HttpTestReply& reply) { controller_.SetActionReplyFor(DeviceFragment(id), reply); }

  // Sends the commands in one host write and notes when they were sent.
  std::vector<std::string> SendTogether(const std::vector<Entries>& commands, const std::string& idPrefix = "") {
    const std::vector<std::string> ids = GatewayLinkTest::SendTogether(commands, idPrefix);
    for (const auto& id : ids) sent_[id] = sentAt_;
    return ids;
  }
  std::string Send(const Entries& command) { return SendTogether({command}).front(); }

  // Notes the acknowledgements that have arrived, each PkID's every time.
  void TakeAcks() {
    const auto& packets = stream_.Pump();
    const auto now = Clock::now();
    for (; seen_ < packets.size(); ++seen_) {
      if (packets[seen_].Key("mcmd") != "ACK") continue;
      const std::string id = packets[seen_].Key("PkID");
      acks_.emplace(id, now);
      ++ackCounts_[id];
    }
  }
  bool WaitForAcks(const std::vector<std::string>& ids, std::chrono::milliseconds timeout) {
    return host_.WaitUntil(
        [&] {
          TakeAcks();
          return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return acks_.count(id) != 0; });
        },
        timeout);
  }

  // When the controller first saw a request holding `fragment`; nothing
  // when it has not.
  std::optional<Clock::time_point> ArrivalOf(const std::string& fragment) const {
    for (const auto& action : controller_.ActionRequests()) {
      if (action.target.find(fragment) != std::string::npos) return action.arrived;
    }
    return std::nullopt;
  }

  // When the controller saw the set value of `value`.
  std::optional<Clock::time_point> ArrivalOfValue(int value) const {
    const std::string tail = "newLoadlevelTarget=" + std::to_string(value);
    for (const auto& action : controller_.ActionRequests()) {
      const auto& target = action.target;
      if (target.size() >= tail.size() && target.compare(target.size() - tail.size(), tail.size(), tail) == 0) {
        return action.arrived;
      }
    }
    return std::nullopt;
  }

  double DriverCpuSeconds() const { return CpuSeconds(driver_->Pid()).value_or(0); }

  std::map<std::string, Clock::time_point> sent_;
  std::map<std::string, Clock::time_point> acks_;
  std::map<std::string, int> ackCounts_;
  size_t seen_ = 0;
};

// Slow devices get their commands first; the fast devices' commands that
// follow reach the controller at once and are acknowledged as soon as the
// controller has answered them.
struct SlowBesideFast {
  const char* name;
  std::vector<int> slow;
  std::vector<int> fast;
  std::chrono::milliseconds fastAction;
  bool oneHostWrite;
};

class GatewayLinkSlowBesideFast : public GatewayLinkSlowController,
                                  public ::testing::WithParamInterface<SlowBesideFast> {};

TEST_P(GatewayLinkSlowBesideFast, FastDevicesAreNotHeldUpBySlowOnes) {
  const SlowBesideFast& row = GetParam();
  controller_.QueuePollJson(HomeOfSwitches());
  for (const int id : row.slow) SlowDevice(id, JobTakenAfter(5s));
  for (const int id : row.fast) SlowDevice(id, JobTakenAfter(row.fastAction));
  Start();

  std::vector<Entries> slowCommands;
  std::vector<Entries> fastCommands;
  for (const int id : row.slow) slowCommands.push_back({{"mcmd", "ON"}, {"addr", std::to_string(id)}});
  for (const int id : row.fast) fastCommands.push_back({{"mcmd", "ON"}, {"addr", std::to_string(id)}});
  std::vector<std::string> fastIds;
  if (row.oneHostWrite) {
    std::vector<Entries> all = slowCommands;
    all.insert(all.end(), fastCommands.begin(), fastCommands.end());
    const auto ids = SendTogether(all);
    fastIds.assign(ids.end() - static_cast<long>(fastCommands.size()), ids.end());
  } else {
    SendTogether(slowCommands);
    ASSERT_TRUE(controller_.WaitForActions(row.slow.size())) << "the slow devices' commands did not go out";
    fastIds = SendTogether(fastCommands);
  }

  ASSERT_TRUE(WaitForAcks(fastIds, 4s)) << "a fast device's command waited for a slow one";
  for (size_t i = 0; i < row.fast.size(); ++i) {
    SCOPED_TRACE("device " + std::to_string(row.fast[i]));
    const auto arrived = ArrivalOf(DeviceFragment(row.fast[i]));
    ASSERT_TRUE(arrived.has_value());
    EXPECT_LT(*arrived - sent_[fastIds[i]], kPromptly) << Ms(*arrived - sent_[fastIds[i]]) << " ms to go out";
    const auto afterReply = acks_[fastIds[i]] - (*arrived + row.fastAction);
    EXPECT_LT(afterReply, kPromptly) << Ms(afterReply) << " ms from the reply to the acknowledgement";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GatewayLinkSlowBesideFast,
    ::testing::Values(SlowBesideFast{"SlowDeviceAndFiveFastInOneWrite", {6}, {1, 2, 3, 4, 5}, 0ms, true},
                      SlowBesideFast{"NineSlowDevicesThenAFastOne", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}, 0ms, false},
                      SlowBesideFast{"AQuickCommandUnderASlowerOne", {1}, {2}, 500ms, false}),
    [](const ::testing::TestParamInfo<SlowBesideFast>& info) { return std::string(info.param.name); });

// The host sends set values round robin over six devices, faster than the
// slowest one is answered: every command is acknowledged exactly once, the
// fast devices' promptly, and each device's reach the controller in the
// host's order.
TEST_F(GatewayLinkSlowController, ARoundRobinBesideASlowDeviceAnswersEveryCommandOnce) {
  constexpr int kSlow = 6;
  constexpr auto kSlowAction = 500ms;
  constexpr auto kEvery = 50ms;  // 20 commands a second
  constexpr int kCommands = 160;
  controller_.QueuePollJson(HomeOfSwitches());
  SlowDevice(kSlow, JobTakenAfter(kSlowAction));
  Start();

  std::vector<std::string> ids;
  std::map<std::string, int> deviceOf;
  const auto start = Clock::now();
  for (int i = 0; i < kCommands; ++i) {
    const int device = 1 + i % 6;
    ids.push_back(Send({{"mcmd", "SetValue"}, {"addr", std::to_string(device)}, {"Valu", std::to_string(i)}}));
    deviceOf[ids.back()] = device;
    host_.WaitUntil([&] { return Clock::now() >= start + kEvery * (i + 1); }, kEvery * 2);
    TakeAcks();
  }
  ASSERT_TRUE(WaitForAcks(ids, 30s)) << acks_.size() << " of " << kCommands << " acknowledged";
  host_.WaitUntil([] { return false; }, 300ms);  // room for a second acknowledgement, which must not come
  TakeAcks();

  std::map<int, int> lastValue;
  for (const auto& action : controller_.ActionRequests()) {
    const size_t at = action.target.find("newLoadlevelTarget=");
    if (at == std::string::npos) continue;
    const int value = std::stoi(action.target.substr(at + 19));
    const int device = 1 + value % 6;
    EXPECT_NE(action.target.find(DeviceFragment(device)), std::string::npos) << action.target;
    EXPECT_GT(value, lastValue.count(device) ? lastValue[device] : -1) << "device " << device << " out of order";
    lastValue[device] = value;
  }
  for (int i = 0; i < kCommands; ++i) {
    const std::string& id = ids[i];
    EXPECT_EQ(ackCounts_[id], 1) << "command " << i;
    if (deviceOf[id] == kSlow) continue;
    const auto arrived = ArrivalOfValue(i);
    ASSERT_TRUE(arrived) << "command " << i << " never reached the controller";
    const auto at = *arrived;
    EXPECT_LT(at - sent_[id], kPromptly) << "command " << i << " took " << Ms(at - sent_[id]) << " ms to go out";
    EXPECT_LT(acks_[id] - at, kPromptly) << "command " << i << " acknowledged " << Ms(acks_[id] - at)
                                         << " ms after it reached the controller";
  }
}

// A device the controller never answers: its command waits without using
// the processor, other devices' commands go on, and after the idle time the
// waiting command is logged, acknowledged and its device's next one sent.
TEST_F(GatewayLinkSlowController, AnUnansweredActionIsWaitedForIdly) {
  constexpr double kMostCpuShare = 0.05;
  constexpr auto kWindow = 3s;
  controller_.QueuePollJson(HomeOfSwitches());
  SlowDevice(1, HttpTestReply::Hold());
  Start();

  const auto cpuShareOver = [&](std::chrono::seconds window) {
    const double before = DriverCpuSeconds();
    host_.WaitUntil([] { return false; }, window);
    return (DriverCpuSeconds() - before) / std::chrono::duration<double>(window).count();
  };

  const std::string silent = Send({{"mcmd", "ON"}, {"addr", "1"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  const std::string other = Send({{"mcmd", "ON"}, {"addr", "2"}});
  ASSERT_TRUE(WaitForAcks({other}, 2s));
  EXPECT_LT(cpuShareOver(kWindow), kMostCpuShare);

  // The controller stayed silent for the idle time: the command ends with
  // its empty reply logged, and is acknowledged once.
  ASSERT_TRUE(stream_.WaitForLog("result=", 35s));
  ASSERT_TRUE(WaitForAcks({silent}, 2s));

  // Its device's next command goes out, and waits idly too.
  const size_t before = controller_.ActionRequests().size();
  const std::string next = Send({{"mcmd", "OFF"}, {"addr", "1"}});
  const std::string another = Send({{"mcmd", "OFF"}, {"addr", "2"}});
  ASSERT_TRUE(controller_.WaitForActions(before + 2));
  ASSERT_TRUE(WaitForAcks({another}, 2s));
  EXPECT_LT(cpuShareOver(kWindow), kMostCpuShare);
  TakeAcks();
  EXPECT_EQ(ackCounts_[silent], 1);
  EXPECT_EQ(acks_.count(next), 0u);
}

// A rename stands the driver still while the controller holds it, but a
// quit from the host still ends the driver at once.
TEST_F(GatewayLinkSlowController, AQuitEndsTheDriverDuringAHeldRename) {
  controller_.QueuePollJson(HomeOfSwitches());
  controller_.SetActionReplyFor("action=rename", HttpTestReply::Hold());
  Start();
  Send({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Porch"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  const auto quit = Clock::now();
  ASSERT_TRUE(host_.Send(EncodeCcm('Q')));
  ExpectEndedWithin(QuitEnding(), host_, *driver_, quit, 2s);
}

// Packets the host sends while a rename holds the driver still wait in the
// host link up to its bound; each one past it is refused with a line as it
// comes, and a quit sent once the rename has its reply is obeyed within 2 s
// of it, however much the host sent meanwhile.
TEST_F(GatewayLinkSlowController, WhatWaitsBehindAHeldRenameIsBoundedAndServedAtOnce) {
  constexpr int kKept = 4096;
  constexpr int kPacketsASend = 1024;
  constexpr int kSends = 24;
  const std::string refusal = "vera: too many commands wait; this one is not carried out";
  controller_.QueuePollJson(HomeOfSwitches());
  controller_.SetActionReplyFor("action=rename", HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "OK")));
  Start();
  Send({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Porch"}});
  ASSERT_TRUE(controller_.WaitForActions(1));

  // Counted as they come: the host sends tens of thousands.
  size_t counted = 0;
  int refused = 0;
  const auto refusals = [&] {
    const auto& packets = stream_.Pump();
    for (; counted < packets.size(); ++counted) {
      refused += packets[counted].Key("mcmd") == "WrtL" && packets[counted].Key("DATA") == refusal;
    }
    return refused;
  };
  // A letter no driver knows: once dispatched, ignored without a word.
  // Sent a little at a time, each helping's refusals read before the next,
  // as a host reads its drivers while it writes to them.
  std::string packets;
  for (int i = 0; i < kPacketsASend; ++i) packets += EncodeCcm('K');
  for (int i = 1; i <= kSends; ++i) {
    ASSERT_TRUE(host_.Send(packets));
    const int due = std::max(0, i * kPacketsASend - kKept);
    ASSERT_TRUE(host_.WaitUntil([&] { return refusals() >= due; }, 5s)) << refusals() << " of " << due;
  }
  EXPECT_EQ(refusals(), kSends * kPacketsASend - kKept);

  controller_.ReleaseHeld();
  const auto released = Clock::now();
  ASSERT_TRUE(host_.Send(EncodeCcm('Q')));
  ExpectEndedWithin(QuitEnding(), host_, *driver_, released, 2s);
}

// A malformed packet from the host while a rename holds the driver still
// takes nothing with it that came later: a command sent after it, in a
// write of its own, is carried out once the rename has its reply, and a
// quit sent after it ends the driver during the hold, within 2 s.
struct MalformedDuringHoldCase {
  const char* name;
  std::string bad;
  bool quit;  // a quit follows it, else a command
};

void PrintTo(const MalformedDuringHoldCase& c, std::ostream* out) { *out << c.name; }

class GatewayLinkMalformedDuringHold : public GatewayLinkSlowController,
                                       public ::testing::WithParamInterface<MalformedDuringHoldCase> {};

TEST_P(GatewayLinkMalformedDuringHold, TakesNothingSentAfterIt) {
  const MalformedDuringHoldCase& c = GetParam();
  controller_.QueuePollJson(HomeOfSwitches());
  controller_.SetActionReplyFor("action=rename", HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "OK")));
  Start();
  Send({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Porch"}});
  ASSERT_TRUE(controller_.WaitForActions(1));
  ASSERT_TRUE(host_.Send(c.bad));
  // What follows goes in a later write, as a host's next command does:
  // the pause makes the two reads, nothing waits on it.
  std::this_thread::sleep_for(200ms);
  if (c.quit) {
    const auto quit = Clock::now();
    ASSERT_TRUE(host_.Send(EncodeCcm('Q')));
    ExpectEndedWithin(QuitEnding(), host_, *driver_, quit, 2s);
    return;
  }
  const std::string id = Send({{"mcmd", "Qery"}, {"addr", "2"}});
  std::this_thread::sleep_for(200ms);
  controller_.ReleaseHeld();
  EXPECT_TRUE(WaitForAcks({id}, 10s)) << "the command sent after the malformed packet was lost";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GatewayLinkMalformedDuringHold,
    ::testing::Values(MalformedDuringHoldCase{"CommonLength1ThenACommand", std::string("\x58\x01", 2), false},
                      MalformedDuringHoldCase{"KeyValueLength2ThenACommand", std::string("\x4A\x02\x00\x80", 4), false},
                      MalformedDuringHoldCase{"CommonLength1ThenAQuit", std::string("\x58\x01", 2), true},
                      MalformedDuringHoldCase{"KeyValueLength2ThenAQuit", std::string("\x4A\x02\x00\x80", 4), true}),
    [](const ::testing::TestParamInfo<MalformedDuringHoldCase>& info) { return std::string(info.param.name); });

// The controller reads an action and closes the connection without a
// byte of answer, after queries have left connections kept open: the
// action reaches it at most twice (libcurl would otherwise send it again
// on every kept connection it holds), is logged with its empty reply and
// acknowledged once.
struct DroppedActionRow {
  const char* name;
  Entries command;
  std::string fragment;  // what names the action in its request
};

void PrintTo(const DroppedActionRow& row, std::ostream* out) { *out << row.name; }

class GatewayLinkDroppedAction : public GatewayLinkSlowController,
                                 public ::testing::WithParamInterface<DroppedActionRow> {
 protected:
  // Leaves `count` connections kept open at the controller: as many
  // queries out at once, then answered.
  void KeepConnectionsOpen(int count) {
    const size_t before = controller_.ActionRequests().size();
    std::vector<Entries> queries;
    for (int id = 2; id < 2 + count; ++id) queries.push_back({{"mcmd", "Qery"}, {"addr", std::to_string(id)}});
    const auto ids = SendTogether(queries);
    ASSERT_TRUE(controller_.WaitForActions(before + static_cast<size_t>(count)));
    // Its own queries, all of them: the driver's long poll is held beside
    // them, and a release before the last query's hold would leave it held.
    ASSERT_TRUE(host_.WaitUntil([&] { return controller_.HeldActionCount() >= static_cast<size_t>(count); }, 5s));
    controller_.ReleaseHeld();
    ASSERT_TRUE(WaitForAcks(ids, 5s));
  }
};

TEST_P(GatewayLinkDroppedAction, AnActionReachesTheControllerAtMostTwice) {
  constexpr int kMostKept = kDevices - 1;
  controller_.QueuePollJson(HomeOfSwitches());
  for (int id = 2; id <= kDevices; ++id) {
    SlowDevice(id, HttpTestReply::HoldThenAnswer(HttpTestReply::Json(200, R"({"u:Poll": {"JobID": "5"}})")));
  }
  controller_.SetActionReplyFor(GetParam().fragment, HttpTestReply::Close());
  Start();
  for (const int kept : {0, 3, kMostKept}) {
    SCOPED_TRACE(std::to_string(kept) + " connections kept open");
    KeepConnectionsOpen(kept);
    const size_t before = ActionsHolding(GetParam().fragment);
    const std::string id = Send(GetParam().command);
    ASSERT_TRUE(WaitForAcks({id}, 10s));
    const size_t arrivals = ActionsHolding(GetParam().fragment) - before;
    EXPECT_GE(arrivals, 1u);
    EXPECT_LE(arrivals, 2u);
  }
  host_.WaitUntil([] { return false; }, 200ms);  // room for a second acknowledgement, which must not come
  TakeAcks();
  for (const auto& [id, count] : ackCounts_) EXPECT_EQ(count, 1) << "command " << id;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GatewayLinkDroppedAction,
    ::testing::Values(DroppedActionRow{"On", {{"mcmd", "ON"}, {"addr", "1"}}, "DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1"},
                      DroppedActionRow{"Off", {{"mcmd", "OFF"}, {"addr", "1"}}, "DeviceNum=1&serviceId=urn:upnp-org:serviceId:SwitchPower1"},
                      DroppedActionRow{"SetValue", {{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "40"}}, "DeviceNum=1&serviceId=urn:upnp-org:serviceId:Dimming1"},
                      DroppedActionRow{"Stop", {{"mcmd", "Stop"}, {"addr", "1"}}, "DeviceNum=1&serviceId=urn:upnp-org:serviceId:WindowCovering1"},
                      DroppedActionRow{"SceneRun", {{"mcmd", "ON"}, {"addr", "S1"}}, "RunScene&SceneNum=1"}),
    [](const ::testing::TestParamInfo<DroppedActionRow>& info) { return std::string(info.param.name); });

// A host that floods a silent controller with commands carrying long
// texts: a waiting command keeps only what its request and acknowledgement
// need (a DATA field it does not read is not kept), and the bytes a lane
// keeps waiting (a rename's long names, long packet ids) are bounded, so
// the driver's memory stays within a few megabytes of where it was.
struct LongTextRow {
  const char* name;
  Entries command;  // sent `each` times to every device, behind a held query
  int each;
  long mostGrowthKb;
  std::string idPrefix = "";  // before each command's packet id
};

void PrintTo(const LongTextRow& row, std::ostream* out) { *out << row.name; }

class GatewayLinkLongTexts : public GatewayLinkSlowController, public ::testing::WithParamInterface<LongTextRow> {};

TEST_P(GatewayLinkLongTexts, WaitingCommandsKeepOnlyWhatTheyNeed) {
  controller_.QueuePollJson(HomeOfSwitches());
  for (int id = 1; id <= kDevices; ++id) SlowDevice(id, HttpTestReply::Hold());
  LeaveOutSanitizerQuarantine();
  Start();
  std::vector<Entries> queries;
  for (int id = 1; id <= kDevices; ++id) queries.push_back({{"mcmd", "Qery"}, {"addr", std::to_string(id)}});
  SendTogether(queries);
  ASSERT_TRUE(controller_.WaitForActions(kDevices));
  const long before = ResidentKb(driver_->Pid()).value_or(0);

  for (int round = 0; round < GetParam().each; ++round) {
    std::vector<Entries> commands;
    for (int id = 1; id <= kDevices; ++id) {
      Entries command = GetParam().command;
      command.emplace_back("addr", std::to_string(id));
      commands.push_back(command);
    }
    SendTogether(commands, GetParam().idPrefix);
  }
  // The debug toggle is handled once every command before it has been.
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  ASSERT_TRUE(stream_.WaitForLog("DEBUG MODE ON", 30s));
  const long after = ResidentKb(driver_->Pid()).value_or(0);
  EXPECT_LT(after - before, GetParam().mostGrowthKb) << "after " << after << " kB, before " << before << " kB";
}

const std::string kLongText(60 * 1024, 'x');

INSTANTIATE_TEST_SUITE_P(Rows, GatewayLinkLongTexts,
                         ::testing::Values(LongTextRow{"ActionsWithLongData", {{"mcmd", "ON"}, {"DATA", kLongText}}, 60, 8 * 1024},
                                           LongTextRow{"RenamesToLongNames", {{"mcmd", "RNam"}, {"DATA", kLongText}}, 20, 28 * 1024},
                                           // 36 MB of packet ids, of which at most a lane's bound each is kept.
                                           LongTextRow{"ActionsWithLongPacketIds", {{"mcmd", "ON"}}, 50, 20 * 1024, kLongText}),
                         [](const ::testing::TestParamInfo<LongTextRow>& info) { return std::string(info.param.name); });

// A large installation's long-poll reply, most of it parts of the home the
// driver does not read: the driver's memory rises by a few times the
// reply's size at most while it reads it, and comes back once it is done.
TEST_F(GatewayLinkSlowController, ALargePollReplyLeavesNoMemoryBehind) {
  constexpr long kSlackKb = 8 * 1024;
  json rooms = json::array();
  for (int i = 0; i < 120000; ++i) rooms.push_back({{"id", i}, {"name", "Room " + std::to_string(i)}, {"section", 1}});
  json large = {{"loadtime", 1}, {"dataversion", 2}, {"rooms", rooms}, {"devices", json::array()}};
  const std::string largeText = large.dump();
  const long replyKb = static_cast<long>(largeText.size() / 1024);

  controller_.QueuePollJson(HomeOfSwitches());
  controller_.QueuePollJson(largeText, 1s);  // after the level is read
  controller_.QueuePollJson(json{{"loadtime", 1}, {"dataversion", 3},
                                 {"devices", json::array({{{"id", 4}, {"status", "1"}}})}}
                                .dump());
  LeaveOutSanitizerQuarantine();
  Start();
  const long before = ResidentKb(driver_->Pid()).value_or(0);
  ASSERT_TRUE(stream_.WaitForKey("ON", {{"addr", "4"}}, 20s)) << "the reply after the large one was not handled";
  const long after = ResidentKb(driver_->Pid()).value_or(0);
  const long peak = PeakResidentKb(driver_->Pid()).value_or(0);
  EXPECT_LT(peak - before, 10 * replyKb) << "peak " << peak << " kB, before " << before << " kB";
  EXPECT_LT(after - before, kSlackKb) << "after " << after << " kB, before " << before << " kB";
}

// Once the controller has asked for a login, the driver's requests carry
// it: a long poll or a command costs about one request, not a refused one
// besides (Digest needs its challenge answered each time).
struct LoginRow {
  const char* name;
  bool digest;
  double mostRequestsEach;
};

class GatewayLinkLoginCost : public GatewayLinkSlowController, public ::testing::WithParamInterface<LoginRow> {};

TEST_P(GatewayLinkLoginCost, ALoginCostsOneRefusalNotOnePerRequest) {
  constexpr int kPolls = 10;
  constexpr int kCommands = 10;
  if (GetParam().digest) {
    controller_.RequireDigestLogin("user", "pass");
  } else {
    controller_.RequireBasicLogin("user", "pass");
  }
  controller_.QueuePollJson(HomeOfSwitches());
  for (int i = 0; i < kPolls; ++i) controller_.QueuePollJson(R"({"loadtime": 1, "dataversion": 1})");
  Start(kUserPass);
  ASSERT_TRUE(controller_.WaitForPolls(kPolls + 2, 10s));
  for (int i = 0; i < kCommands; ++i) {
    ASSERT_TRUE(WaitForAcks({Send({{"mcmd", "ON"}, {"addr", "3"}})}, 5s));
  }

  size_t polls = 0;
  size_t actions = 0;
  for (const auto& request : controller_.AllRequests()) {
    (request.target.rfind("/data_request?id=sdata", 0) == 0 ? polls : actions) += 1;
  }
  const auto granted = [](size_t count) { return static_cast<double>(count); };
  EXPECT_LE(polls / granted(controller_.PollRequests().size()), GetParam().mostRequestsEach)
      << polls << " requests for " << controller_.PollRequests().size() << " polls";
  EXPECT_LE(actions / granted(controller_.ActionRequests().size()), GetParam().mostRequestsEach)
      << actions << " requests for " << controller_.ActionRequests().size() << " commands";
}

INSTANTIATE_TEST_SUITE_P(Schemes, GatewayLinkLoginCost,
                         ::testing::Values(LoginRow{"Basic", false, 1.2}, LoginRow{"Digest", true, 2.0}),
                         [](const ::testing::TestParamInfo<LoginRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatewaylink_test
