#include "bench/usb_traffic.h"

#include <array>

#include "bench/driver_rows.h"

namespace bench {
namespace {

// The radio code of houses A to H, and the unit bits of units 1 to 8 (9 to
// 16 add 0x04 to the address byte).
constexpr std::array<std::uint8_t, 8> kRadioHouse = {0x6, 0x7, 0x4, 0x5, 0x8, 0x9, 0xA, 0xB};
constexpr std::array<std::uint8_t, 8> kRadioUnit = {0x00, 0x10, 0x08, 0x18, 0x40, 0x50, 0x48, 0x58};
constexpr std::uint8_t kRadioOff = 0x20;

constexpr std::uint8_t kX10Frame = 0x20;
constexpr std::uint8_t kSecurityFrame = 0x29;
constexpr std::uint8_t kCameraFrame = 0x14;
constexpr std::uint8_t kValidEvent = 0x0C;

UsbBytes Complemented(std::uint8_t kind, std::uint8_t a, std::uint8_t c) {
  return {kind, a, static_cast<std::uint8_t>(~a), c, static_cast<std::uint8_t>(~c)};
}

std::uint8_t JunkEvent(std::mt19937& rng) {
  const std::uint8_t event = AnyByte(rng);
  return event == kValidEvent ? 0x0D : event;
}

UsbCommand RadiousbCommand(int n) {
  const SequenceAddress a = SequenceAddressOf(n);
  const auto address = static_cast<std::uint8_t>(kRadioHouse[a.house] << 4 | (a.unit >= 8 ? 0x04 : 0));
  const auto command = static_cast<std::uint8_t>((a.on ? 0 : kRadioOff) | kRadioUnit[a.unit & 7]);
  UsbCommand sent;
  sent.fromHost = SequenceHostCommand(n);
  sent.outReports = {Complemented(kX10Frame, address, command)};
  sent.echo = CEcho(sent.fromHost, 0);
  return sent;
}

UsbInReport RadiousbReport(int n) {
  const auto id = static_cast<std::uint8_t>(n & 0xFF);
  UsbInReport report;
  report.fromDevice = {kSecurityFrame, id, static_cast<std::uint8_t>(id ^ 0x0F), kValidEvent,
                       static_cast<std::uint8_t>(~kValidEvent)};
  report.atHost = std::string("X\x10" "a0" "Sw\x88" "0", 8) + static_cast<char>(kValidEvent) + HostDigit(id >> 4) +
                  HostDigit(id & 0x0F) + '\x01' + std::string(2, '\0') + "Ss";
  return report;
}

UsbBytes RadiousbDeviceJunk(std::mt19937& rng) {
  UsbBytes junk;
  switch (Between(rng, 0, 7)) {
    case 0: {
      // A kind the transceiver does not send.
      std::uint8_t kind = AnyByte(rng);
      if (kind == kX10Frame || kind == kSecurityFrame || kind == kCameraFrame || kind == 0xFF || kind == 0x00) {
        kind = 0x42;
      }
      junk.push_back(kind);
      const int extra = Between(rng, 0, 7);
      for (int i = 0; i < extra; ++i) junk.push_back(AnyByte(rng));
      return junk;
    }
    case 1:
      // A lone acknowledgement, or a reply to a ping nobody sent.
      return {static_cast<std::uint8_t>(Between(rng, 0, 1) == 0 ? 0xFF : 0x00)};
    case 2: {
      // A radio frame cut short.
      static constexpr std::array<std::uint8_t, 3> kKinds = {kX10Frame, kSecurityFrame, kCameraFrame};
      junk.push_back(kKinds[Between(rng, 0, 2)]);
      const int extra = Between(rng, 0, 2);
      for (int i = 0; i < extra; ++i) junk.push_back(AnyByte(rng));
      return junk;
    }
    case 3:
    case 4: {
      // An X10 frame whose address byte is not complemented (and not the
      // form of an 8-bit security remote either).
      const std::uint8_t a = static_cast<std::uint8_t>(AnyByte(rng) | 0x01);
      return {kX10Frame, a, a, AnyByte(rng), AnyByte(rng)};
    }
    case 5: {
      // A security sensor with an event no valid report carries.
      const std::uint8_t id = AnyByte(rng);
      const std::uint8_t event = JunkEvent(rng);
      return {kSecurityFrame, id, static_cast<std::uint8_t>(id ^ 0x0F), event, static_cast<std::uint8_t>(~event)};
    }
    default:
      // A camera-mount frame, well or badly formed.
      return {kCameraFrame, AnyByte(rng), JunkEvent(rng), AnyByte(rng)};
  }
}

}  // namespace

const UsbTraffic kRadiousbTraffic = {256, RadiousbCommand, RadiousbReport, RadiousbDeviceJunk};

}  // namespace bench
