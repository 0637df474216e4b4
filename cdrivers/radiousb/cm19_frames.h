// The frames the CM19 radio transceiver understands and the first bytes of
// the reports it sends back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using Cm19Bytes = std::vector<std::uint8_t>;

// First bytes of the transceiver's reports (radio frames use the kinds of
// radio_receiver.h).
inline constexpr std::uint8_t kCm19Ack = 0xFF;
inline constexpr std::uint8_t kCm19PingReply = 0x00;

// Sent once after the open, each awaiting its acknowledgement.
extern const std::array<std::uint8_t, 5> kCm19Init1;
extern const std::array<std::uint8_t, 8> kCm19Init2;
// Asks the transceiver whether it is there (answered with 0x00).
extern const std::array<std::uint8_t, 1> kCm19Ping;
// Clears the transceiver's memory (CCM "R").
extern const std::array<std::uint8_t, 16> kCm19Clear;

// 0x20, the radio address and command bytes, each followed by its
// complement.
Cm19Bytes Cm19RadioFrame(std::uint8_t address, std::uint8_t command);
// 0x14, the camera-mount code and command bytes, the radio house code in
// the high nibble.
Cm19Bytes Cm19CameraFrame(std::uint8_t code, std::uint8_t command, std::uint8_t radioHouseCode);
