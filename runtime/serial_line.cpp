/*
 * Translates port names, rate indexes and line wishes into what termios takes, and reads a port's
 * rate back. One table of baud and constant pairs serves both directions: SpeedConstant searches
 * it by baud, LineRateOf by constant. MakeRawSettings only edits the termios it is given, so the
 * caller fills that from the port beforehand and applies it afterwards.
 */
#include "runtime/serial_line.h"

#include <array>
#include <cstddef>

namespace rt {
namespace {

struct SpeedEntry {
  int baud;
  speed_t constant;
};

constexpr std::array<SpeedEntry, 22> kSpeedConstants{{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},       {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
}};

std::optional<tcflag_t> SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

void SetFlag(termios& settings, tcflag_t flag, const std::optional<bool>& wanted) {
  if (!wanted.has_value()) return;
  if (*wanted) {
    settings.c_cflag |= flag;
  } else {
    settings.c_cflag &= ~flag;
  }
}

}  // namespace

std::string SerialDevicePath(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "";
  if (name.front() == '/') return name;
  if (name.find('/') != std::string::npos) return "";
  return "/dev/" + name;
}

std::optional<int> BaudForRateIndex(int index) {
  // 3600, 7200, 14400 and 28800 have no entry in kSpeedConstants: index 5 gives 3600, for which
  // SpeedConstant answers nothing.
  static constexpr std::array<int, 16> kRates{300,  600,   1200,  1800,  2400,  3600,  4800,   7200,
                                              9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400};
  if (index < 0 || index >= static_cast<int>(kRates.size())) return std::nullopt;
  return kRates[static_cast<std::size_t>(index)];
}

std::optional<int> LineRateOf(int fd) {
  // Asked first, because a rate set as a number has no constant for the table search below to
  // match.
  if (const auto other = OtherRateOf(fd)) return other;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return std::nullopt;
  const speed_t constant = ::cfgetospeed(&settings);
  for (const auto& entry : kSpeedConstants) {
    if (entry.constant == constant) return entry.baud;
  }
  return std::nullopt;
}

std::optional<speed_t> SpeedConstant(int baud) {
  for (const auto& entry : kSpeedConstants) {
    if (entry.baud == baud) return entry.constant;
  }
  return std::nullopt;
}

bool MakeRawSettings(const RawLine& line, termios& settings) {
  // These checks stay ahead of cfmakeraw: after it, a refusal would leave `settings` half changed.
  const auto size = SizeFlag(line.dataBits);
  if (!size || line.baud <= 0) return false;
  if (line.stopBits.has_value() && *line.stopBits != 1 && *line.stopBits != 2) return false;

  ::cfmakeraw(&settings);
  if (line.noSoftwareFlow) settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  // The size is a field of several bits, so it is cleared before the new one is or-ed in: CS7
  // added to the CS8 that cfmakeraw sets would still read as CS8.
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD);
  settings.c_cflag |= *size;
  if (line.parity != Parity::None) settings.c_cflag |= PARENB;
  if (line.parity == Parity::Odd) settings.c_cflag |= PARODD;
  if (line.stopBits.has_value()) SetFlag(settings, CSTOPB, *line.stopBits == 2);
  SetFlag(settings, CLOCAL, line.ignoreModemStatus);
  SetFlag(settings, CRTSCTS, line.hardwareFlow);
  // A port found with its receiver off would never deliver a byte.
  settings.c_cflag |= CREAD;
  // With VMIN 0 an empty non-blocking read would look like a hang-up.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = static_cast<cc_t>(line.interByteTenths);
  // For a rate without a constant, such as 14400, the speed already in `settings` stays and the
  // answer is still true.
  if (const auto speed = SpeedConstant(line.baud)) {
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
  }
  return true;
}

}  // namespace rt
