/*
 * Checks how command-line text becomes serial port settings. The first two tests cover the speed
 * index, from number to baud rate and from text to number; the last passes whole argument lists
 * through SerialSettingsFromArguments and compares the resulting settings.
 */
#include "cdrivers/lineio/lineio_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An index outside 0 to 15 wraps instead of failing: 24 is 16 + 8 and gives the speed of 8, while
// -1 has its low four bits set and gives that of 15.
TEST(DoBaudRateTest, LowFourBitsPickTheSpeed) {
  struct Case { int index; unsigned baud; };
  const Case cases[] = {{0, 300},     {1, 600},     {2, 1200},    {3, 1800},   {4, 2400},
                        {5, 3600},    {6, 4800},    {7, 7200},    {8, 9600},   {9, 14400},
                        {10, 19200},  {11, 28800},  {12, 38400},  {13, 57600}, {14, 115200},
                        {15, 230400}, {16, 300},    {24, 9600},   {-1, 230400}};
  for (const auto& c : cases) EXPECT_EQ(BaudForSpeedIndex(c.index), c.baud) << c.index;
}

// Text without a leading number, empty text and a null pointer all give index 0, which is 300 baud
// in the table above. "16" also gives 0, because its low four bits are clear.
TEST(SpeedIndexOfTest, LeadingDecimalNumberKeptInItsLowBits) {
  struct Case { const char* text; int index; };
  const Case cases[] = {{"8", 8},   {"16", 0},  {" 14", 14}, {"9x", 9},  {"x9", 0},
                        {"", 0},    {nullptr, 0}, {"-1", 15}, {"99999999999999999999", 15}};
  for (const auto& c : cases) EXPECT_EQ(SpeedIndexOf(c.text), c.index) << (c.text ? c.text : "(none)");
}

struct ArgumentCase {
  std::vector<std::string> arguments;  // from position 5 on
  unsigned baud;
  int dataBits;
  Parity parity;
  bool twoStopBits;
  DtrAtOpen dtr;
};

TEST(SerialSettingsFromArgumentsTest, PositionsFiveToTen) {
  // The fifth argument, position 9, has no expectation here; "-" or "" only holds its place so
  // that the DTR choice lands at position 10.
  const ArgumentCase cases[] = {
      {{"8", "8", "E", "2"}, 9600, 8, Parity::Even, true, DtrAtOpen::kOff},
      {{"14", "7", "O", "1", "-", "Y"}, 115200, 7, Parity::Odd, false, DtrAtOpen::kOn},
      {{"16", "8", "N", "1", "-", "N"}, 300, 8, Parity::None, false, DtrAtOpen::kOff},
      // Only the first character of each setting counts.
      {{"5", "7bits", "None", "2stop", "", "Yes"}, 3600, 7, Parity::None, true, DtrAtOpen::kOn},
      // Missing settings count as empty ones.
      {{}, 300, 8, Parity::Even, false, DtrAtOpen::kOff},
  };
  for (const auto& c : cases) {
    // These five entries fill positions 0 to 4, so a case's first argument lands at position 5.
    std::vector<std::string> line = {"lineio", "/dev/ttyS0", "127.0.0.1", "20300", "name"};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in line, which must not change from here on. No null
    // pointer ends the list, so argc is the only bound.
    for (auto& argument : line) argv.push_back(argument.data());
    const SerialSettings settings = SerialSettingsFromArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(settings.baud, c.baud);
    EXPECT_EQ(settings.dataBits, c.dataBits);
    EXPECT_EQ(settings.parity, c.parity);
    EXPECT_EQ(settings.twoStopBits, c.twoStopBits);
    EXPECT_EQ(settings.dtr, c.dtr);
    // No hardware handshake for a line device.
    EXPECT_FALSE(settings.rtsInputFlow || settings.ctsOutputFlow);
  }
}

}  // namespace
