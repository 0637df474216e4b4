#include "bench/powerusb_traffic.h"

#include <array>

#include "bench/driver_rows.h"

namespace bench {
namespace {

// The X10 code of houses A to P and of units 1 to 16 (one table for both).
constexpr std::array<std::uint8_t, 16> kX10Code = {0x6, 0xE, 0x2, 0xA, 0x1, 0x9, 0x5, 0xD,
                                                   0x7, 0xF, 0x3, 0xB, 0x0, 0x8, 0x4, 0xC};
constexpr std::uint8_t kFunctionOn = 0x2;
constexpr std::uint8_t kFunctionOff = 0x3;

constexpr std::uint8_t kPowerlineUpload = 0x5A;
constexpr std::uint8_t kRadioReport = 0x5D;
constexpr std::uint8_t kClockRequest = 0xA5;
constexpr std::uint8_t kStatusRequest = 0x8B;

using Address = SequenceAddress;

std::uint8_t HouseUnit(const Address& a) {
  return static_cast<std::uint8_t>(kX10Code[a.house] << 4 | kX10Code[a.unit]);
}

std::uint8_t HouseFunction(const Address& a) {
  return static_cast<std::uint8_t>(kX10Code[a.house] << 4 | (a.on ? kFunctionOn : kFunctionOff));
}

// A data byte of an upload: an address or a function of houses I to P,
// never ON or OFF.
std::uint8_t JunkUploadByte(std::mt19937& rng) {
  const std::uint8_t house = kX10Code[Between(rng, 8, 15)];
  std::uint8_t low = static_cast<std::uint8_t>(Between(rng, 0, 15));
  if (low == kFunctionOn || low == kFunctionOff) low = 0x8;  // hail request
  return static_cast<std::uint8_t>(house << 4 | low);
}

}  // namespace

UsbCommand PowerusbCommand(int n) {
  const Address a = SequenceAddressOf(n);
  UsbCommand command;
  command.fromHost = SequenceHostCommand(n);
  command.outReports = {{0x04, HouseUnit(a)}, {0x06, HouseFunction(a)}};
  command.echo = CEcho(command.fromHost, 0);
  return command;
}

UsbInReport PowerusbReport(int n) {
  const Address a = SequenceAddressOf(n);
  UsbInReport report;
  // Three bytes follow the count: the function mask (the second data byte
  // is a function), the address, the function.
  report.fromDevice = {kPowerlineUpload, 0x03, 0x02, HouseUnit(a), HouseFunction(a)};
  report.atHost = std::string("X\x10" "a0" "Lx\x80" "0", 8) + (a.on ? '2' : '3') + HostDigit(a.house) + HostDigit(a.unit) +
                  std::string(3, '\0') + "1s";
  return report;
}

UsbBytes PowerusbDeviceJunk(std::mt19937& rng) {
  UsbBytes junk;
  switch (Between(rng, 0, 9)) {
    case 0:
    case 1: {
      // A report type the interface does not send.
      static const std::array<std::uint8_t, 7> kKnown = {kPowerlineUpload, kRadioReport, kClockRequest,
                                                         kStatusRequest,   0x55,         0x00,
                                                         0x40};
      std::uint8_t type = AnyByte(rng);
      for (const std::uint8_t known : kKnown) {
        if (type == known) type = 0x11;
      }
      junk.push_back(type);
      const int extra = Between(rng, 0, 7);
      for (int i = 0; i < extra; ++i) junk.push_back(AnyByte(rng));
      return junk;
    }
    case 2:
      // An upload without its count, or with a count no upload has.
      junk = {kPowerlineUpload};
      if (Between(rng, 0, 1) == 1) junk.push_back(static_cast<std::uint8_t>(Between(rng, 11, 255)));
      return junk;
    case 3:
    case 4:
    case 5: {
      // An upload cut short of its count, or whole: junk houses only.
      const int dataBytes = Between(rng, 0, 4);
      junk = {kPowerlineUpload, static_cast<std::uint8_t>(Between(rng, dataBytes + 1, 10)), AnyByte(rng)};
      for (int i = 0; i < dataBytes; ++i) junk.push_back(JunkUploadByte(rng));
      return junk;
    }
    case 6:
    case 7: {
      // A radio frame of random content (its check bytes rarely hold).
      junk = {kRadioReport};
      const int extra = Between(rng, 0, 6);
      for (int i = 0; i < extra; ++i) junk.push_back(AnyByte(rng));
      return junk;
    }
    case 8: {
      // A status report of the wrong size.
      junk = {kStatusRequest};
      const int extra = Between(rng, 0, 5);
      for (int i = 0; i < extra; ++i) junk.push_back(AnyByte(rng));
      return junk;
    }
    default:
      // The interface asks for the clock (the driver answers with a write).
      return {kClockRequest};
  }
}

std::vector<std::string> PowerusbCommandLine(const std::string& path, int hostPort) {
  return UsbCommandLine(path, hostPort, "cm15a");
}

}  // namespace bench
