// The reports the CM15 interface understands, byte for byte. "house" is a
// powerline house code in the high nibble; unit and function codes sit in
// the low nibble.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using Cm15Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kCm15Ack = 0x55;
inline constexpr std::uint8_t kCm15StatusRequest = 0x8B;
inline constexpr std::uint8_t kCm15PowerlineUpload = 0x5A;
inline constexpr std::uint8_t kCm15RadioReport = 0x5D;
inline constexpr std::uint8_t kCm15ClockRequest = 0xA5;

Cm15Bytes AddressCommand(std::uint8_t house, std::uint8_t unit);
Cm15Bytes FunctionCommand(std::uint8_t house, std::uint8_t function);
// The dim byte the interface takes: the count of dims in the top five
// bits, the low three bits 110 (the X10 header pattern).
inline constexpr std::uint8_t kCm15DimHeader = 0x06;
// Dims from off to full brightness.
inline constexpr std::uint8_t kCm15FullDims = 22;
// The dim amount the interface uploads for what it heard is another form:
// 0 to 210 from off to full, ten to a dim (0x0B after one dim, 0x16 after
// two).
inline constexpr std::uint8_t kCm15FullReceivedDim = 210;
std::uint8_t DimByte(std::uint8_t dims);
// An uploaded dim amount as the host's 20 steps (at least 1).
std::uint8_t ReceivedDimSteps(std::uint8_t amount);
// DIM or BRIGHT by `dims` steps (0 to 31; the host asks for at most 22).
Cm15Bytes DimCommand(std::uint8_t house, std::uint8_t function, std::uint8_t dims);
// Preset dim (functions 0xA and 0xB): the level's X10 code in the high
// nibble instead of the house.
Cm15Bytes PresetDimCommand(std::uint8_t function, std::uint8_t level);
Cm15Bytes ExtendedCommand(std::uint8_t house, std::uint8_t unit, std::uint8_t data, std::uint8_t command);
// 0xEB 0x20, the radio address and command bytes, each followed by its
// complement.
Cm15Bytes RadioCommand(std::uint8_t address, std::uint8_t command);
Cm15Bytes CameraMountCommand(std::uint8_t code, std::uint8_t command, std::uint8_t radioHouseCode);

// The answer to the interface's clock request.
extern const std::array<std::uint8_t, 8> kCm15ClockAnswer;
// The memory-clearing sequences of the two firmware versions: A for "a",
// B then C for "b".
extern const std::array<std::uint8_t, 35> kCm15ClearA;
extern const std::array<std::uint8_t, 19> kCm15ClearB;
extern const std::array<std::uint8_t, 19> kCm15ClearC;

