// A door-lock PIN slot ("25P3") only reports that its code changed; a
// command for it is refused like one for an address that names nothing, so
// a host that echoes a unit's state back as a command cannot work the lock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drivers/gatewaylink/tests/command_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class PinSlotCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The lock is the only device loaded, which is why the refusals below count one device and
    // list key 0 as 25. Its record has no number in field 6, so the slot is taken from field 1 and
    // the address is 25P3.
    PollDevices(json::array({json{{"id", 25},
                                  {"name", "Front"},
                                  {"category", 7},
                                  {"locked", "1"},
                                  {"pincodes", "<VERSION=3>\t3,1,2013-08-12 23:30:56,,4711,Drew;"}}}));
  }
};

// Reading only the leading digits of "25P3" would find lock 25 and work the door, so the whole
// address has to fail the lookup.
TEST_F(PinSlotCommandTest, CommandsForAPinSlotAreRefusedAndNeverReachTheLock) {
  // The expected lines quote the address as the host wrote it, so "25p3" stays in lower case.
  // "RNam" logs one line more than the others, from its own device lookup.
  const struct {
    std::vector<std::pair<std::string, std::string>> command;
    Lines lines;
  } cases[] = {
      {{{"mcmd", "ON"}, {"addr", "25P3"}, {"PkID", "1"}},
       {"log(4): Vera has no device by the ID of 25P3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): error handling command (ON)"}},
      {{{"mcmd", "OFF"}, {"addr", "25p3"}, {"PkID", "2"}},
       {"log(4): Vera has no device by the ID of 25p3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): error handling command (OFF)"}},
      {{{"mcmd", "SetValue"}, {"addr", "25P3"}, {"Valu", "0"}, {"PkID", "3"}},
       {"log(4): Vera has no device by the ID of 25P3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): error handling command (SetValue)"}},
      {{{"mcmd", "Qery"}, {"addr", "25P3"}, {"PkID", "4"}},
       {"log(4): Vera has no device by the ID of 25P3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): error handling command (Qery)"}},
      {{{"mcmd", "Stop"}, {"addr", "25P3"}, {"PkID", "5"}},
       {"log(4): Vera has no device by the ID of 25P3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): error handling command (Stop)"}},
      {{{"mcmd", "RNam"}, {"addr", "25P3"}, {"DATA", "Back"}, {"PkID", "6"}},
       {"log(4): Vera has no device by the ID of 25P3", "log(4): there are 1 devices in the index",
        "log(4): key 0=(25)", "log(4): GetDeviceFromCommand returns nil for Address of (25P3)",
        "log(4): error handling command (RNam)"}},
  };
  for (const auto& c : cases) {
    const Packets packets = Dispatch(c.command);
    EXPECT_EQ(Summaries(packets), c.lines) << c.command[0].second;
  }
  // Checked after the whole table: no command caused a request, left the lock waiting for an
  // outcome or, in the case of "RNam", changed its name.
  EXPECT_TRUE(controller_.ActionRequests().empty());
  EXPECT_FALSE(Device(25).pendingCommand.has_value());
  EXPECT_EQ(Device(25).name, "Front");
}

// The counterpart to the refusals: with the same lock and the same "ON", the plain address 25 is
// acknowledged and causes exactly one request, to the door lock service. The refusals above
// therefore come from the slot suffix and not from how the lock was loaded.
TEST_F(PinSlotCommandTest, TheLockItselfStillTakesCommands) {
  const Packets packets = Dispatch({{"mcmd", "ON"}, {"addr", "25"}, {"PkID", "7"}}, "7");
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(Summary(packets.back()), "ACK PkID=7");
  ASSERT_EQ(controller_.ActionRequests().size(), 1u);
  EXPECT_NE(
      controller_.ActionRequests()[0].target.find("DeviceNum=25&serviceId=urn:micasaverde-com:serviceId:DoorLock1"),
      std::string::npos);
}

}  // namespace
}  // namespace gatewaylink_test
