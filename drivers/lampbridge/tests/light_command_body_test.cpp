/*
 * Checks the JSON texts the driver sends to the Hue Bridge, with neither a bridge nor a host link
 * running. Key and value pairs become a command packet, packet and stored light go into
 * OnStateBody, and the returned text is compared character for character, so the order of the
 * members counts as well as their values. OnStateBody also writes a SetValue level back into the
 * light it is given, so the tables build a new light for each case. The other tests cover the
 * blink and off bodies, the text of a coordinate and the conversion between brightness and
 * percent.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "drivers/lampbridge/hue_light.h"
#include "drivers/lampbridge/light_commands.h"
#include "drivers/lampbridge/state_body.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keys that are not listed stay unset in the command; the cases rely on this to leave out one half
// of a pair, such as Satu or YVal.
cQuillardCommand Packet(const Entries& entries) {
  cQuillardCommand command;
  for (const auto& [key, value] : entries) command.SetMulti(key, value);
  return command;
}

// A light whose stored colour differs from every colour the host sends.
cHueLight StoredLight(const std::string& colorMode) {
  cHueLight light;
  light.Address = 3;
  light.hue = 1000;
  light.saturation = 100;
  light.xcord = 0.5;
  light.ycord = 0.25;
  light.ColorTemp = 366;
  // The mode decides which of the colours above a packet without a usable colour falls back to: a
  // bare ON carries 366 for ct, but 1000 and 100 for hs.
  light.colorMode = colorMode;
  return light;
}

// The order is hue with saturation, colour temperature, x with y, and last the stored mode. A pair
// counts only when both halves are present: HueV 20000 without Satu is passed over and CTmp 250 is
// sent instead.
TEST(OnStateBodyTest, ColourComesFromTheFirstChoiceThatApplies) {
  struct Case {
    const char* name;
    Entries packet;
    std::string storedMode;
    std::string body;
  };
  const Case cases[] = {
      {"hue and saturation win over everything",
       {{"mcmd", "ON"}, {"HueV", "20000"}, {"Satu", "150"}, {"CTmp", "250"}, {"XVal", "0.4"}, {"YVal", "0.35"}},
       "ct",
       R"({"on":true,"hue":20000,"sat":150})"},
      {"hue without saturation falls to the colour temperature",
       {{"mcmd", "ON"}, {"HueV", "20000"}, {"CTmp", "250"}},
       "hs",
       R"({"on":true,"ct":250})"},
      {"colour temperature wins over x and y",
       {{"mcmd", "ON"}, {"CTmp", "250"}, {"XVal", "0.4"}, {"YVal", "0.35"}},
       "",
       R"({"on":true,"ct":250})"},
      {"x and y together", {{"mcmd", "ON"}, {"XVal", "0.4"}, {"YVal", "0.35"}}, "", R"({"on":true,"xy":[0.4,0.35]})"},
      {"whole coordinates keep a fraction digit",
       {{"mcmd", "ON"}, {"XVal", "1"}, {"YVal", "0"}},
       "",
       R"({"on":true,"xy":[1.0,0.0]})"},
      {"x without y falls to the stored mode", {{"mcmd", "ON"}, {"XVal", "0.4"}}, "ct", R"({"on":true,"ct":366})"},
      {"stored hs", {{"mcmd", "ON"}}, "hs", R"({"on":true,"hue":1000,"sat":100})"},
      {"stored xy in any case", {{"mcmd", "ON"}}, "XY", R"({"on":true,"xy":[0.5,0.25]})"},
      {"stored ct with a transition time",
       {{"mcmd", "ON"}, {"Rate", "10"}},
       "ct",
       R"({"on":true,"transitiontime":10,"ct":366})"},
      {"no stored mode adds no colour", {{"mcmd", "ON"}}, "", R"({"on":true})"},
      {"an unknown stored mode adds no colour", {{"mcmd", "ON"}}, "rgb", R"({"on":true})"},
      {"level between transition time and colour",
       {{"mcmd", "SetValue"}, {"Valu", "50"}, {"Rate", "4"}, {"HueV", "7"}, {"Satu", "8"}},
       "",
       R"({"on":true,"transitiontime":4,"bri":127,"hue":7,"sat":8})"},
  };
  for (const auto& c : cases) {
    cHueLight light = StoredLight(c.storedMode);
    EXPECT_EQ(HueBridge::OnStateBody(Packet(c.packet), light), c.body) << c.name;
  }
}

TEST(OnStateBodyTest, LevelIsKeptInsideTheBridgeRangeAtBothEnds) {
  struct Case {
    std::string valu;
    int bri;
  };
  const Case cases[] = {
      {"50", 127},
      {"100", 254},
      {"99", 251},
      {"1", 2},
      {"0", 0},
      {"150", 255},          // 381 before the clamp
      {"-10", 0},            // -25 before the clamp
      {"-1", 0},             // -2.54 before the clamp
      {"99999999999", 255},  // beyond the Integer range
      {"-99999999999", 0},
      {"level", 0},  // not a number
  };
  for (const auto& c : cases) {
    cHueLight light = StoredLight("");
    const std::string body = HueBridge::OnStateBody(Packet({{"mcmd", "SetValue"}, {"Valu", c.valu}}), light);
    EXPECT_EQ(body, R"({"on":true,"bri":)" + std::to_string(c.bri) + "}") << "Valu " << c.valu;
    // The light has to hold the very level that was sent, or the next poll would find a difference
    // and report it to the host.
    EXPECT_EQ(light.brightness, c.bri) << "Valu " << c.valu;
  }
}

TEST(OnStateBodyTest, OnLeavesTheStoredLevelAlone) {
  cHueLight light = StoredLight("");
  light.brightness = 77;
  // Valu 10 would come out as 25 if ON used it; it must reach neither the body nor the stored
  // level.
  EXPECT_EQ(HueBridge::OnStateBody(Packet({{"mcmd", "ON"}, {"Valu", "10"}}), light), R"({"on":true})");
  EXPECT_EQ(light.brightness, 77);
}

// An unknown or empty effect name is not refused: it ends both the effect and the alert.
TEST(BlinkStateBodyTest, EffectNamesGiveTheirOwnLowerCaseWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"select", R"({"alert":"select"})"},
      {"LSelect", R"({"alert":"lselect"})"},
      {"colorloop", R"({"effect":"colorloop"})"},
      {"", R"({"effect":"none","alert":"none"})"},
      {"strobe", R"({"effect":"none","alert":"none"})"},
  };
  for (const auto& [rate, body] : cases) EXPECT_EQ(HueBridge::BlinkStateBody(rate), body) << "Rate " << rate;
  EXPECT_EQ(HueBridge::OffStateBody(), R"({"on":false})");
}

// The text stays a plain decimal without an exponent. Digits past the fifteenth are rounded away,
// which turns 1e-20 into 0.0.
TEST(CoordinateTextTest, OneToFifteenFractionDigits) {
  const std::pair<double, std::string> cases[] = {
      {1, "1.0"},       {0, "0.0"},           {0.3, "0.3"},
      {-0.25, "-0.25"}, {12345.5, "12345.5"}, {0.123456789012345678, "0.123456789012346"},
      {1e-20, "0.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(HueBridge::CoordinateText(value), text) << value;
}

// The two directions use different scales, 2.54 per percent one way and 255 as full the other, and
// both cut downwards. So 50 percent is stored as 127, and 127 reads back as 49.
TEST(BrightnessPercentTest, ConvertsBetweenTheBridgeScaleAndPercent) {
  const std::pair<int, int> to_percent[] = {{255, 100}, {254, 99}, {128, 50}, {127, 49},
                                            {3, 1},     {2, 0},    {1, 0},    {0, 0}};
  for (const auto& [brightness, percent] : to_percent) {
    cHueLight light;
    light.brightness = brightness;
    EXPECT_EQ(light.GetBrightnessPercent(), percent) << "brightness " << brightness;
  }
  // SetBrightnessPercent does not stop at 255; the last pair shows that a product too large for an
  // int ends at INT_MAX instead of wrapping round.
  const std::pair<int, int> from_percent[] = {{100, 254}, {50, 127}, {99, 251}, {1, 2}, {0, 0}, {INT_MAX, INT_MAX}};
  for (const auto& [percent, brightness] : from_percent) {
    cHueLight light;
    light.SetBrightnessPercent(percent);
    EXPECT_EQ(light.brightness, brightness) << "percent " << percent;
  }
}

}  // namespace
