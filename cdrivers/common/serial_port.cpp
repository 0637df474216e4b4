#include "cdrivers/common/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cdrivers/common/custom_speed.h"
#include "cdrivers/common/logging.h"

termios gOriginalTTYAttrs{};

namespace {

struct SpeedEntry {
  unsigned baud;
  speed_t constant;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool IsCharacterDevice(const struct stat& info) { return S_ISCHR(info.st_mode); }

int ModemIoctl(int fd, unsigned long request, int bits) { return ioctl(fd, request, &bits); }

}  // namespace

std::string SerialDevicePath(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "";
  if (name.front() == '/') return name;
  if (name.find('/') != std::string::npos) return "";
  return "/dev/" + name;
}

int HandshakeLineWord(DtrAtOpen dtr) {
  const int word = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
  return dtr == DtrAtOpen::kOff ? (word & ~TIOCM_DTR) : word;
}

termios LineSettingsFor(const termios& found, const SerialSettings& wanted) {
  termios settings = found;
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 10;
  if (const auto speed = StandardSpeed(wanted.baud)) cfsetspeed(&settings, *speed);
  settings.c_cflag &= ~CSIZE;
  settings.c_cflag |= wanted.dataBits == 7 ? CS7 : CS8;
  settings.c_cflag &= ~(PARENB | PARODD);
  if (wanted.parity != Parity::kNone) settings.c_cflag |= PARENB;
  if (wanted.parity == Parity::kOdd) settings.c_cflag |= PARODD;
  if (wanted.twoStopBits.has_value()) {
    if (*wanted.twoStopBits) {
      settings.c_cflag |= CSTOPB;
    } else {
      settings.c_cflag &= ~CSTOPB;
    }
  }
  if (wanted.ignoreModemStatus) settings.c_cflag |= CLOCAL;
  if (wanted.rtsInputFlow && wanted.ctsOutputFlow) settings.c_cflag |= CRTSCTS;
  // A port found with its receiver off would never deliver a byte.
  settings.c_cflag |= CREAD;
  return settings;
}

std::optional<speed_t> StandardSpeed(unsigned baud) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.baud == baud) return entry.constant;
  }
  return std::nullopt;
}

rt::UniqueFd OpenSerialPort(const std::string& name, const SerialSettings& settings) {
  const std::string path = SerialDevicePath(name);
  // Only terminal devices are opened: a regular file or anything else named
  // on the command line is never opened, let alone written.
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !IsCharacterDevice(info)) {
    LogMessage(settings.openFailureText, kLogError);
    return rt::UniqueFd();
  }
  // Never the driver's controlling terminal: a hang-up of the device must
  // show as its end, not as a signal.
  rt::UniqueFd port(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!port.valid() || fstat(port.get(), &info) != 0 || !IsCharacterDevice(info)) {
    LogMessage(settings.openFailureText, kLogError);
    return rt::UniqueFd();
  }
  const int fd = port.get();
  if (ioctl(fd, TIOCEXCL) != 0) {
    LogMessage("Error setting TIOCEXCL", kLogError);
    return rt::UniqueFd();
  }
  if (fcntl(fd, F_SETFL, 0) != 0) {
    LogMessage("Error clearing O_NONBLOCK", kLogError);
    return rt::UniqueFd();
  }
  if (tcgetattr(fd, &gOriginalTTYAttrs) != 0) {
    LogMessage("Error getting tty attributes", kLogError);
    return rt::UniqueFd();
  }

  const termios working = LineSettingsFor(gOriginalTTYAttrs, settings);
  if (tcsetattr(fd, TCSANOW, &working) != 0) {
    LogMessage("Error setting tty attributes", kLogError);
    return rt::UniqueFd();
  }
  if (!StandardSpeed(settings.baud) && !SetCustomSpeed(fd, settings.baud)) {
    LogMessage("Error setting tty attributes", kLogError);
    return rt::UniqueFd();
  }

  switch (settings.dtr) {
    case DtrAtOpen::kPulse:
      if (ModemIoctl(fd, TIOCMBIS, TIOCM_DTR) != 0) LogMessage(settings.dtrFailureText, kLogError);
      if (ModemIoctl(fd, TIOCMBIC, TIOCM_DTR) != 0) LogMessage("Error clearing DTR", kLogError);
      break;
    case DtrAtOpen::kOn:
      if (ModemIoctl(fd, TIOCMBIS, TIOCM_DTR) != 0) LogMessage(settings.dtrFailureText, kLogError);
      break;
    case DtrAtOpen::kOff:
      if (ModemIoctl(fd, TIOCMBIC, TIOCM_DTR) != 0) LogMessage("Error clearing DTR", kLogError);
      break;
  }
  int lines = HandshakeLineWord(settings.dtr);
  if (ioctl(fd, TIOCMSET, &lines) != 0) LogMessage("Error setting handshake lines", kLogError);
  if (ioctl(fd, TIOCMGET, &lines) != 0) LogMessage("Error getting handshake lines", kLogError);
  return port;
}

void CloseSerialPort(rt::UniqueFd& port) {
  if (!port.valid()) return;
  if (tcdrain(port.get()) != 0) LogMessage("Error waiting for drain", kLogError);
  if (tcsetattr(port.get(), TCSANOW, &gOriginalTTYAttrs) != 0) {
    LogMessage("Error resetting tty attributes", kLogError);
  }
  port.reset();
}
