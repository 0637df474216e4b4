// A rename from the host that the controller refuses, cuts short, answers
// too slowly or not at all: the command is acknowledged after its
// "result=" line, and the host then gets the controller's own name back
// for the device and its sub-units, read from the controller's state. The
// stand-still wait for the rename's reply has one deadline in all, so a
// reply that trickles ends it as silence does.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/gatewaylink/tests/command_fixture.h"
#include "tests/support/fake_home.h"

namespace gatewaylink_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::FakeHome;
using testsupport::HttpTestReply;
using Lines = std::vector<std::string>;

// How long the tests let a request keep the controller silent.
constexpr int kRequestTimeoutSeconds = 1;

HttpTestReply CutShort(bool thenClosed) {
  HttpTestReply reply = HttpTestReply::Text(200, R"({"Jo)");
  reply.content_length = 200;
  reply.close_short = thenClosed;
  return reply;
}

// The job's number comes last, long after the deadline.
HttpTestReply Trickled() {
  HttpTestReply reply = HttpTestReply::Text(200, std::string(30, ' ') + R"({"JobID": "7"})");
  reply.trickle = 150ms;
  return reply;
}

struct Refusal {
  const char* name;
  HttpTestReply reply;
  std::string resultLine;  // the level-4 line before the acknowledgement
};

const Refusal kRefusals[] = {
    {"ErrorReply", HttpTestReply::Text(200, "ERROR: rename refused\n"), "result=ERROR: rename refused"},
    {"NoReply", HttpTestReply::Hold(), "result="},
    {"CutAndClosed", CutShort(true), "result="},
    {"CutThenSilent", CutShort(false), R"(result={"Jo)"},
    {"Trickled", Trickled(), "result="},
};

struct RenamedUnit {
  const char* name;
  int id;
  // What the host hears once the controller's name is back.
  Lines nameBack;
};

const RenamedUnit kUnits[] = {
    {"Switch", FakeHome::kPorchLight, {"NewVera Name=Porch light addr=3"}},
    {"Thermostat",
     FakeHome::kThermostat,
     {"NewVera Name=Hallway thermostat addr=6", "NewVera Name=Hallway thermostat Mode addr=6.mode",
      "NewVera Name=Hallway thermostat State addr=6.state", "NewVera Name=Hallway thermostat Fan Mode addr=6.fanmode",
      "NewVera Name=Hallway thermostat Heat addr=6.heat", "NewVera Name=Hallway thermostat Cool addr=6.cool"}},
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }
void PrintTo(const RenamedUnit& unit, std::ostream* out) { *out << unit.name; }

// The acknowledgements, the level-4 lines and the announcements, in order.
Lines AnswerAndNames(const Packets& packets) {
  Lines lines;
  for (const auto& packet : packets) {
    const std::string line = Summary(packet);
    if (line.rfind("ACK", 0) == 0 || line.rfind("NewVera", 0) == 0 || line.rfind("log(4)", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The standard simulated home behind the controller, its devices loaded.
class RenameAtHomeTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    Globals::gVera->Requests->requestTimeoutSeconds = kRequestTimeoutSeconds;
    controller_.ServeHome(FakeHome::Standard());
    Poll(json::parse(controller_.Home().PollReply("", "")));
  }

  // Sends the rename and runs the driver until device `id` carries `name`.
  Packets RenameUntilNamed(int id, const std::string& newName, const std::string& pkId, const std::string& name) {
    return Capture([&] {
      Handle({{"mcmd", "RNam"}, {"addr", std::to_string(id)}, {"DATA", newName}, {"PkID", pkId}});
      EXPECT_TRUE(RunUntil([&] { return AckReceived(pkId) && Device(id).name == name; }))
          << "device " << id << " is named " << Device(id).name;
    });
  }
};

class RefusedRenameTest : public RenameAtHomeTest,
                          public ::testing::WithParamInterface<std::tuple<Refusal, RenamedUnit>> {};

TEST_P(RefusedRenameTest, TheHostGetsTheControllersNameBack) {
  const auto& [refusal, unit] = GetParam();
  controller_.SetActionReplyFor("action=rename", refusal.reply);
  const std::string controllersName = controller_.Home().Device(unit.id)["name"];

  const Packets packets = RenameUntilNamed(unit.id, "Garage", "9", controllersName);

  Lines expected{"log(4): " + refusal.resultLine, "ACK PkID=9"};
  expected.insert(expected.end(), unit.nameBack.begin(), unit.nameBack.end());
  EXPECT_EQ(AnswerAndNames(packets), expected);
  EXPECT_EQ(controller_.Home().Device(unit.id)["name"], controllersName);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedRenameTest, ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::ValuesIn(kUnits)),
                         [](const ::testing::TestParamInfo<RefusedRenameTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST_F(RenameAtHomeTest, TwoRenamesTheSecondRefusedLeaveTheHostWithTheFirst) {
  controller_.SetActionReplyFor("name=Shed", HttpTestReply::Text(200, "ERROR: rename refused"));
  EXPECT_EQ(AnswerAndNames(RenameUntilNamed(FakeHome::kPorchLight, "Garage", "1", "Garage")), Lines{"ACK PkID=1"});

  EXPECT_EQ(AnswerAndNames(RenameUntilNamed(FakeHome::kPorchLight, "Shed", "2", "Garage")),
            (Lines{"log(4): result=ERROR: rename refused", "ACK PkID=2", "NewVera Name=Garage addr=3"}));
  EXPECT_EQ(controller_.Home().Device(FakeHome::kPorchLight)["name"], "Garage");
}

// The controller's state may not tell the device's name: the driver says
// so, and the host's name stands until a poll brings the controller's.
struct StateRow {
  const char* name;
  std::optional<std::string> state;  // the reply to the driver's question; none: silence
};

void PrintTo(const StateRow& row, std::ostream* out) { *out << row.name; }

class UnreadableStateTest : public CommandTest, public ::testing::WithParamInterface<StateRow> {
 protected:
  bool LogReceived(const std::string& text) {
    for (const auto& packet : stream_.Pump()) {
      if (packet.IsLog() && packet.text == text) return true;
    }
    return false;
  }
};

TEST_P(UnreadableStateTest, TheDriverSaysTheNameCouldNotBeRead) {
  Globals::gVera->Requests->requestTimeoutSeconds = kRequestTimeoutSeconds;
  PollDevices(json::array({json{{"id", 3}, {"name", "Porch light"}, {"category", 3}, {"status", "0"}}}));
  controller_.SetActionReplyFor("action=rename", HttpTestReply::Text(200, "ERROR: rename refused"));
  if (GetParam().state) controller_.QueuePollJson(*GetParam().state);
  const std::string line = "the controller's state held no name for device 3";

  const Packets packets = Capture([&] {
    Handle({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Garage"}, {"PkID", "4"}});
    EXPECT_TRUE(RunUntil([&] { return LogReceived(line); }));
  });
  EXPECT_EQ(AnswerAndNames(packets), (Lines{"log(4): result=ERROR: rename refused", "ACK PkID=4", "log(4): " + line}));
  EXPECT_EQ(Device(3).name, "Garage");
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadableStateTest,
                         ::testing::Values(StateRow{"NotJson", "<html>busy</html>"},
                                           StateRow{"NoDevices", R"({"loadtime": 1, "dataversion": 2})"},
                                           StateRow{"DeviceMissing", R"({"devices": [{"id": 4, "name": "Hall light"}]})"},
                                           StateRow{"Silent", std::nullopt}),
                         [](const ::testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });

// The driver stands still while the rename waits, but no longer than the
// deadline however the reply trickles; then other devices' commands go on.
TEST_F(RenameAtHomeTest, ATricklingReplyEndsTheWaitAtTheDeadline) {
  controller_.SetActionReplyFor("action=rename", Trickled());
  const auto start = std::chrono::steady_clock::now();
  Handle({{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", "Garage"}, {"PkID", "1"}});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(kRequestTimeoutSeconds) - 100ms);
  EXPECT_LT(waited, std::chrono::seconds(kRequestTimeoutSeconds) + 2s);

  Dispatch({{"mcmd", "ON"}, {"addr", "4"}, {"PkID", "2"}}, "2");
  EXPECT_TRUE(AckReceived("1"));
}

}  // namespace
}  // namespace gatewaylink_test
