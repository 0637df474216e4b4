#include "bench/rows_radio.h"

#include "bench/row_helpers.h"

#include <cstdint>
#include <string>

#include "tests/support/c_host_packets.h"

namespace bench {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A whole number from `low` to `high`.
int Pick(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// --- the receiver's frames: a bit-count byte, then the bytes that hold the bits

// Radio house codes of houses A to P.
constexpr std::uint8_t kRadioHouse[16] = {6, 7, 4, 5, 8, 9, 0xA, 0xB, 0xE, 0xF, 0xC, 0xD, 0, 1, 2, 3};

// 32 bits: two bytes, each followed by its check byte.
std::string FourByteFrame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return Byte(32) + Byte(b0) + Byte(b1) + Byte(b2) + Byte(b3);
}

// ON or OFF of house index 0 to 15 (A to P) and unit index 0 to 15 (1 to
// 16): units 9 to 16 set 0x04 of the address, unit bits 1, 2 and 4 are
// 0x10, 0x08 and 0x40 of the command, OFF is 0x20.
std::string X10Frame(int house, int unit, bool on) {
  const auto address = static_cast<std::uint8_t>(kRadioHouse[house] << 4 | ((unit & 8) ? 0x04 : 0));
  const auto command = static_cast<std::uint8_t>((on ? 0x00 : 0x20) | ((unit & 1) ? 0x10 : 0) |
                                                 ((unit & 2) ? 0x08 : 0) | ((unit & 4) ? 0x40 : 0));
  return FourByteFrame(address, static_cast<std::uint8_t>(~address), command, static_cast<std::uint8_t>(~command));
}

// What a receiver passes on besides codes, none of which the driver may
// take for a code: frames too long for any code (reported raw), X10 and
// security frames whose second check byte is wrong (a protocol break, a
// frame dropped), interference frames (dropped with the rest of their
// read) and bit counts of 0. Each goes whole: a byte outside a frame cannot
// be told from a bit count by any reader.
std::string ReceiverJunk(Rng& rng) {
  const auto any = static_cast<std::uint8_t>(Pick(rng, 0, 255));
  const auto data = static_cast<std::uint8_t>(Pick(rng, 0, 255));
  const auto badCheck = static_cast<std::uint8_t>(~data ^ Pick(rng, 1, 255));
  switch (Pick(rng, 0, 4)) {
    case 0: {
      const int bits = Pick(rng, 42, 127);
      return Byte(bits | (Pick(rng, 0, 1) ? 0x80 : 0)) + RandomBytes(rng, static_cast<size_t>((bits + 7) / 8));
    }
    case 1: return FourByteFrame(any, static_cast<std::uint8_t>(~any), data, badCheck);
    case 2: return FourByteFrame(any, any ^ 0x0F, data, badCheck);
    case 3: return FourByteFrame(any, any ^ 0xFE, data, static_cast<std::uint8_t>(Pick(rng, 0, 255)));
    default: return Byte(Pick(rng, 0, 1) ? 0x80 : 0x00);
  }
}

}  // namespace

DriverRow RfreceiverRow() {
  DriverRow row;
  row.name = "rfreceiver (pty)";
  row.program = "rfreceiver";
  row.link = Link::Pty;
  row.commandLine = LineCommandLine("bench", {}, false);
  row.readyAtHost = "Ready !";
  // The driver starts in stealth mode, where a code is reported only on
  // its second reception: the host turns it off, as a host that wants
  // every press does.
  row.setUp = {{testsupport::EncodeCCcm('I'), "Reverting to normal wireless check Mode"}};
  row.sequenceModulo = 512;
  row.command = [](int n) {
    const std::string hex = {kHexDigits[n / 16 % 16], kHexDigits[n % 16], 'A', '5'};
    return Command{testsupport::EncodeCCcm('X', Byte(4) + hex), Byte(n % 256) + "\xA5", "", ""};
  };
  // Every code differs from the one before it, so none is a repeat.
  row.report = [](int n) {
    const int house = n / 32 % 16;
    const int unit = n / 2 % 16;
    const bool on = n % 2 == 0;
    const std::string report = std::string("X\x10" "a0Mw\x88" "0", 8) + (on ? "2" : "3") + kHexDigits[house] +
                               kHexDigits[unit] + std::string("\x01\x00\x00S\r", 5);
    return Report{X10Frame(house, unit, on), report};
  };
  row.deviceJunk = ReceiverJunk;
  // A protocol break or interference drops the rest of its read.
  row.junkDropsItsRead = true;
  row.quit = testsupport::EncodeCCcm('Q');
  return row;
}

}  // namespace bench
