#include "cdrivers/common/x10/x10_radio.h"

#include <gtest/gtest.h>

#include "cdrivers/common/x10/x10_codes.h"

namespace {

TEST(X10RadioTest, FunctionBytes) {
  const std::uint8_t expected[16] = {0x80, 0x90, 0x00, 0x20, 0x98, 0x88, 0x20, 0x20,
                                     0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  for (int f = 0; f < 16; ++f) EXPECT_EQ(x10::RadioFunctionByte(f), expected[f]) << f;
}

TEST(X10RadioTest, EncodeRadioCommandFrames) {
  struct Case { char house, unit; std::uint8_t function, address, command; };
  const Case cases[] = {
      {'1', '2', 2, 0x70, 0x08},  // B3 ON
      {'0', '8', 2, 0x64, 0x00},  // A9 ON
      {'0', '0', 2, 0x60, 0x00},  // A1 ON
      {'0', '8', 3, 0x64, 0x20},  // A9 OFF
      {'F', 'F', 2, 0x34, 0x58},  // P16 ON: every unit bit
      // The fixed codes carry no unit bits, not even 0x04 of units 9 to 16.
      {'0', '1', 0, 0x60, 0x80},  // All Units Off
      {'0', '4', 1, 0x60, 0x90},  // All Lights On
      {'0', '4', 4, 0x60, 0x98},  // DIM
      {'0', '6', 5, 0x60, 0x88},  // BRIGHT
      {'F', 'F', 4, 0x30, 0x98},
      {'0', '6', 9, 0x60, 0x68},  // other functions go as OFF, with the unit
  };
  for (const Case& c : cases) {
    std::uint8_t house = 0, unit = 0;
    ASSERT_EQ(x10::TranslateRFAddress(x10::HostAddress(c.house, c.unit), house, unit), 0);
    const x10::RadioFrame frame = x10::EncodeRadioCommand(house, unit, c.function);
    EXPECT_EQ(frame.address, c.address) << c.house << c.unit;
    EXPECT_EQ(frame.command, c.command) << c.house << c.unit;
  }
}

TEST(X10RadioTest, DecodeRadioCodes) {
  struct Case { std::uint8_t a, c; char function, house, unit; };
  const Case cases[] = {
      {0x60, 0x00, '2', '0', '0'},  // A1 ON
      {0x60, 0x20, '3', '0', '0'},  // A1 OFF
      {0x70, 0x08, '2', '1', '2'},  // B3 ON
      {0x64, 0x00, '2', '0', '8'},  // A9 ON
      {0x34, 0x58, '2', 'F', 'F'},  // P16 ON
      {0x68, 0x10, '2', '0', '5'},  // 0x08 in the address stands for the 0x40 unit bit
      {0x68, 0x50, '2', '0', '5'},  // ... and then the command's 0x40 is not counted again
      {0x60, 0x90, '1', '0', '0'},  // All Lights On
      {0x60, 0x80, '0', '0', '0'},  // All Units Off
      {0x60, 0x98, '4', '0', '7'},  // DIM: the unit of the code before
      {0x60, 0x88, '5', '0', '7'},  // BRIGHT
      {0xEE, 0x42, 't', 0, 0x42},   // raw code
  };
  for (const Case& c : cases) {
    const x10::RadioCode code = x10::DecodeRadioCode(c.a, c.c, '7');
    EXPECT_EQ(code.function, c.function) << std::hex << int(c.a) << " " << int(c.c);
    EXPECT_EQ(code.house, c.house) << std::hex << int(c.a) << " " << int(c.c);
    EXPECT_EQ(code.unit, c.unit) << std::hex << int(c.a) << " " << int(c.c);
  }
}

TEST(X10RadioTest, EncodedFramesDecodeToTheirAddress) {
  for (int h = 0; h < 16; ++h) {
    for (int u = 0; u < 16; ++u) {
      const x10::RadioFrame frame = x10::EncodeRadioCommand(x10::RFHC[h], u, 3);
      const x10::RadioCode code = x10::DecodeRadioCode(frame.address, frame.command, '0');
      EXPECT_EQ(code.function, '3');
      EXPECT_EQ(code.house, x10::code2unit[h]) << h << "/" << u;
      EXPECT_EQ(code.unit, x10::code2unit[u]) << h << "/" << u;
      EXPECT_FALSE(x10::IsIllogicalRadioFrame(frame.address, frame.command));
    }
  }
}

TEST(X10RadioTest, IllogicalFrames) {
  EXPECT_TRUE(x10::IsIllogicalRadioFrame(0x68, 0x01));
  EXPECT_TRUE(x10::IsIllogicalRadioFrame(0x61, 0x04));
  EXPECT_FALSE(x10::IsIllogicalRadioFrame(0x68, 0x10));
  EXPECT_FALSE(x10::IsIllogicalRadioFrame(0x64, 0x07));  // 0x04 alone is the unit-9 bit
}

TEST(X10RadioTest, CameraMountBytes) {
  struct Case { std::uint8_t houseCode, command, code, commandByte; };
  const Case cases[] = {
      {0x6, 0x0, 0x95, 0x60},  // house A, command 0
      {0x6, 0xB, 0xA0, 0x6B},  // the low nibble carries into the high one from command 11 on
      {0x6, 0xC, 0xA1, 0x6C},
      {0xD, 0x2, 0x07, 0x62},  // both nibbles wrap modulo 16
      {0xF, 0xF, 0x34, 0x6F},
  };
  for (const Case& c : cases) {
    const x10::CameraMountBytes bytes = x10::EncodeCameraMount(c.houseCode, c.command);
    EXPECT_EQ(bytes.code, c.code) << int(c.houseCode) << "/" << int(c.command);
    EXPECT_EQ(bytes.command, c.commandByte) << int(c.houseCode) << "/" << int(c.command);
  }
}

}  // namespace
