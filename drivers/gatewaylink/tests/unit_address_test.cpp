/*
 * Checks how an address text is split into a device number and an optional sub-unit or pin slot,
 * how scene addresses are told apart by their first letter, and the exact lines logged for a
 * device that is not there.
 */
#include "drivers/gatewaylink/unit_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vera;

TEST(UnitAddresses, DeviceNumberAndSubUnit) {
  struct Case {
    const char* address;
    int id;
    bool hasSubUnit;
    const char* subUnit;
    bool isPinSlot = false;
  };
  // The sub-unit is the text between the first and second dot, so "12." has one that is empty. A
  // pin slot needs a device number before the P and nothing but digits after it, so "25P3x" is
  // plain device 25. Text without leading digits gives 0, and a number too large for int stops at
  // 2147483647.
  const Case cases[] = {
      {"12", 12, false, "none"},
      {"12.heat", 12, true, "heat"},
      {"12.fanmode.extra", 12, true, "fanmode"},
      {"12.", 12, true, ""},
      {".mode", 0, true, "mode"},
      {"25P3", 25, false, "none", true},
      {"25p03", 25, false, "none", true},
      {"25P", 25, false, "none"},
      {"P3", 0, false, "none"},
      {"25P3x", 25, false, "none"},
      {"25X3", 25, false, "none"},
      {"lamp", 0, false, "none"},
      {"99999999999", 2147483647, false, "none"},
      {"", 0, false, "none"},
  };
  for (const Case& c : cases) {
    const UnitAddress parsed = ParseUnitAddress(c.address);
    EXPECT_EQ(parsed.deviceId, c.id) << c.address;
    EXPECT_EQ(parsed.hasSubUnit, c.hasSubUnit) << c.address;
    EXPECT_EQ(parsed.subUnit, c.subUnit) << c.address;
    EXPECT_EQ(parsed.isPinSlot, c.isPinSlot) << c.address;
  }
}

TEST(UnitAddresses, ScenesBeginWithSInEitherCase) {
  EXPECT_TRUE(IsSceneAddress("S7"));
  EXPECT_TRUE(IsSceneAddress("s7"));
  EXPECT_TRUE(IsSceneAddress("S"));
  EXPECT_FALSE(IsSceneAddress("7"));
  EXPECT_FALSE(IsSceneAddress(""));
  EXPECT_FALSE(IsSceneAddress("12.S"));
}

// The keys are listed in the order given, 12 before 3, and numbered from 0.
TEST(UnitAddresses, MissingDeviceLinesListEveryRegisteredKey) {
  EXPECT_EQ(NoSuchDeviceLines("99", {12, 3}),
            (std::vector<std::string>{"Vera has no device by the ID of 99", "there are 2 devices in the index",
                                      "key 0=(12)", "key 1=(3)"}));
  EXPECT_EQ(NoSuchDeviceLines("x", {}),
            (std::vector<std::string>{"Vera has no device by the ID of x", "there are 0 devices in the index"}));
  EXPECT_EQ(NoSuchSubUnitDeviceLine("99.mode"), "Vera has no deivce by ID of 99.mode");
}

}  // namespace
