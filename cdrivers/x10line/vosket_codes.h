// The Vosket interface's characters for X10 houses, units and functions, and
// the host's digits for them.
//
// A house character is 0x40 plus the X10 code of the house; a unit character
// is 0x40 plus twice the X10 code of the unit, so its low bit is clear; a
// function character is 0x40 plus twice the function index plus one, so its
// low bit is set. That low bit tells a received address from a function.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cdrivers/common/x10/x10_codes.h"

// Host house digit ("0" = A ... "F" = P) to the Vosket house character.
extern const std::array<char, 16> CPhc;
// Host unit digit ("0" = unit 1 ... "F" = 16) to the Vosket unit character.
extern const std::array<char, 16> CPuc;
// Host X10 function digit to the Vosket function character. The interface
// has the two preset-dim functions the other way round: entries 10 and 11
// are "W" and "U".
extern const std::array<char, 16> CIF2PL;
// Vosket function index ((character >> 1) & 0x0F) to the host function digit.
inline const std::array<char, 16>& PL2CIF = x10::revCmd;
// Vosket house or unit code (the character's X10 code) to the host digit.
inline const std::array<char, 16>& PChu = x10::rev;

// The value of a host digit "0" to "9" or "A" to "F"; nothing for any other
// byte, which must never index the tables.
std::optional<int> HostDigitValue(std::uint8_t digit);

// Whether a received character names a function (low bit set) rather than
// a unit.
inline bool IsVosketFunction(std::uint8_t character) { return (character & 1) != 0; }
// The function index of a received function character.
inline int VosketFunctionIndex(std::uint8_t character) { return (character >> 1) & 0x0F; }
