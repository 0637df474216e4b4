// A rename from the host that waits its turn behind a slow command of the
// same device: polls that run meanwhile still carry the old name, and must
// not undo the host's rename; a thermostat's sub-units are named after the
// name the host asked for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drivers/gatewaylink/tests/command_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using testsupport::HttpTestReply;
using Lines = std::vector<std::string>;

struct RenameRow {
  const char* name;
  json device;     // as the controller reports it, under its old name
  Lines subUnits;  // the rename's own packets, once its request has its reply
};

void PrintTo(const RenameRow& row, std::ostream* out) { *out << row.name; }

class HostRenameTest : public CommandTest, public ::testing::WithParamInterface<RenameRow> {
 protected:
  int Id() const { return GetParam().device["id"].get<int>(); }
  std::string Address() const { return std::to_string(Id()); }

  // A poll reporting the device changed, under the name `name`.
  Packets PollUnder(const std::string& name, const std::string& status) {
    json device = GetParam().device;
    device["name"] = name;
    device["status"] = status;
    device["temperature"] = status == "1" ? 71 : 70;
    return PollDevices(json::array({device}));
  }
};

TEST_P(HostRenameTest, TheHostsNameStandsUntilTheRenameHasItsReply) {
  PollDevices(json::array({GetParam().device}));
  const std::string oldName = GetParam().device["name"];
  controller_.SetActionReplyFor("&serviceId=", HttpTestReply::HoldThenAnswer(HttpTestReply::Json(200, R"({"JobID": "3"})")));

  // A slow action, then the rename behind it.
  Handle({{"mcmd", "ON"}, {"addr", Address()}, {"PkID", "1"}});
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == 1; }));
  Handle({{"mcmd", "RNam"}, {"addr", Address()}, {"DATA", "Renamed"}, {"PkID", "2"}});

  // The controller's poll still shows the old name: the host hears no rename.
  EXPECT_EQ(Announcements(PollUnder(oldName, "1")), Lines{});
  EXPECT_EQ(Device(Id()).name, "Renamed");

  // Once the action has its reply the rename goes out; its own packets
  // carry the name the host asked for.
  const Packets renamed = Capture([&] {
    controller_.ReleaseHeld();
    EXPECT_TRUE(RunUntil([&] { return AckReceived("2"); }));
  });
  EXPECT_EQ(Announcements(renamed), GetParam().subUnits);
  ASSERT_FALSE(controller_.ActionRequests().empty());
  EXPECT_NE(controller_.ActionRequests().back().target.find("action=rename"), std::string::npos);

  // A poll after the reply that still shows the old name means the
  // controller kept it: that is reported back to the host.
  const Lines back = Announcements(PollUnder(oldName, "0"));
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0], "NewVera Name=" + oldName + " addr=" + Address());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostRenameTest,
    ::testing::Values(
        RenameRow{"ASwitch", json{{"id", 2}, {"name", "Switch 2"}, {"category", 3}, {"status", "0"}}, Lines{}},
        RenameRow{"AThermostat",
                  json{{"id", 6},
                       {"name", "Hallway thermostat"},
                       {"category", 5},
                       {"subcategory", 1},
                       {"altid", "12"},
                       {"mode", "HeatOn"},
                       {"temperature", 70}},
                  Lines{"NewVera Name=Renamed Mode addr=6.mode", "NewVera Name=Renamed State addr=6.state",
                        "NewVera Name=Renamed Fan Mode addr=6.fanmode", "NewVera Name=Renamed Heat addr=6.heat",
                        "NewVera Name=Renamed Cool addr=6.cool"}}),
    [](const ::testing::TestParamInfo<RenameRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatewaylink_test
