// The interface's character tables against each other: a house or unit sent
// with CPhc or CPuc reads back as the same host digit through PChu, and a
// function through PL2CIF.
#include "cdrivers/x10line/vosket_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

char Digit(int value) { return "0123456789ABCDEF"[value]; }

TEST(VosketCodesTest, CharactersOfTheInterfacesManual) {
  EXPECT_EQ(std::string(CPhc.begin(), CPhc.end()), "FNBJAIEMGOCK@HDL");
  EXPECT_EQ(std::string(CPuc.begin(), CPuc.end()), "L\\DTBRJZN^FV@PHX");
  EXPECT_EQ(std::string(PChu.begin(), PChu.end()), "C42AE608D53BF719");
}

TEST(VosketCodesTest, HousesAndUnitsReadBackAsTheirHostDigit) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(PChu[CPhc[i] & 0x0F], Digit(i)) << "house " << i;
    EXPECT_FALSE(IsVosketFunction(CPuc[i])) << "unit " << i;
    EXPECT_EQ(PChu[(CPuc[i] & 0x1F) >> 1], Digit(i)) << "unit " << i;
  }
}

TEST(VosketCodesTest, FunctionsReadBackAsTheirDigitExceptTheSwappedPresetDims) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(IsVosketFunction(CIF2PL[i])) << i;
    const char back = PL2CIF[VosketFunctionIndex(CIF2PL[i])];
    if (i == 10 || i == 11) {
      EXPECT_EQ(back, Digit(21 - i)) << i;
    } else {
      EXPECT_EQ(back, Digit(i)) << i;
    }
  }
}

TEST(VosketCodesTest, OnlyUpperCaseHexDigitsAreHostDigits) {
  const struct {
    std::uint8_t digit;
    std::optional<int> value;
  } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'G', std::nullopt}, {'a', std::nullopt},
               {'/', std::nullopt}, {':', std::nullopt}, {'@', std::nullopt}, {0, std::nullopt}, {0xC6, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(HostDigitValue(c.digit), c.value) << int(c.digit);
}

}  // namespace
