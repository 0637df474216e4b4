/*
 * Opens a serial port for a driver and later puts it back as it was. Opening checks that the path
 * is a character device, takes it exclusively, saves its terminal settings in gOriginalTTYAttrs,
 * writes the working ones and then sets the modem lines. The closing routine reads that same saved
 * copy, which describes the port opened last, so closing has to follow opening.
 */
#include "cdrivers/common/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cdrivers/common/logging.h"

termios gOriginalTTYAttrs{};

namespace {

bool IsCharacterDevice(const struct stat& info) { return S_ISCHR(info.st_mode); }

int ModemIoctl(int fd, unsigned long request, int bits) { return ioctl(fd, request, &bits); }

}  // namespace

int HandshakeLineWord(DtrAtOpen dtr) {
  const int word = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
  return dtr == DtrAtOpen::kOff ? (word & ~TIOCM_DTR) : word;
}

termios LineSettingsFor(const termios& found, const SerialSettings& wanted) {
  rt::RawLine line;
  line.baud = static_cast<int>(wanted.baud);
  // Any size other than 7 becomes 8, so a request for 5 gives 8 data bits.
  line.dataBits = wanted.dataBits == 7 ? 7 : 8;
  line.parity = wanted.parity;
  if (wanted.twoStopBits.has_value()) line.stopBits = *wanted.twoStopBits ? 2 : 1;
  // What the driver does not ask for stays as the port had it.
  if (wanted.ignoreModemStatus) line.ignoreModemStatus = true;
  if (wanted.rtsInputFlow && wanted.ctsOutputFlow) line.hardwareFlow = true;
  line.interByteTenths = 10;
  termios settings = found;
  rt::MakeRawSettings(line, settings);
  return settings;
}

std::optional<speed_t> StandardSpeed(unsigned baud) { return rt::SpeedConstant(static_cast<int>(baud)); }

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
  // The check is repeated on the descriptor because the name may lead to another file by the time
  // of the open.
  if (!port.valid() || fstat(port.get(), &info) != 0 || !IsCharacterDevice(info)) {
    LogMessage(settings.openFailureText, kLogError);
    return rt::UniqueFd();
  }
  const int fd = port.get();
  if (ioctl(fd, TIOCEXCL) != 0) {
    LogMessage("Error setting TIOCEXCL", kLogError);
    return rt::UniqueFd();
  }
  // O_NONBLOCK kept the open from waiting for a carrier; reads must block from here on.
  // Close-on-exec is a descriptor flag and survives this call.
  if (fcntl(fd, F_SETFL, 0) != 0) {
    LogMessage("Error clearing O_NONBLOCK", kLogError);
    return rt::UniqueFd();
  }
  // Must come before the first tcsetattr, or the close would put back the driver's own settings.
  if (tcgetattr(fd, &gOriginalTTYAttrs) != 0) {
    LogMessage("Error getting tty attributes", kLogError);
    return rt::UniqueFd();
  }

  const termios working = LineSettingsFor(gOriginalTTYAttrs, settings);
  if (tcsetattr(fd, TCSANOW, &working) != 0) {
    LogMessage("Error setting tty attributes", kLogError);
    return rt::UniqueFd();
  }
  // The rate the kernel reports back must be the one asked for.
  const int baud = static_cast<int>(settings.baud);
  // A rate with a constant, such as 9600, was already set by tcsetattr and skips this. A rate
  // without one is set as a number, and an empty or different answer fails the open.
  if (!StandardSpeed(settings.baud) && rt::SetOtherRate(fd, baud) != std::optional<int>(baud)) {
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
  // TIOCMSET replaces the output lines as a whole, so the word must leave out DTR for kOff;
  // otherwise this call would raise it again.
  int lines = HandshakeLineWord(settings.dtr);
  if (ioctl(fd, TIOCMSET, &lines) != 0) LogMessage("Error setting handshake lines", kLogError);
  if (ioctl(fd, TIOCMGET, &lines) != 0) LogMessage("Error getting handshake lines", kLogError);
  return port;
}

void CloseSerialPort(rt::UniqueFd& port) {
  if (!port.valid()) return;
  // Drained first, because a restored speed or character size would garble bytes still being sent.
  if (tcdrain(port.get()) != 0) LogMessage("Error waiting for drain", kLogError);
  if (tcsetattr(port.get(), TCSANOW, &gOriginalTTYAttrs) != 0) {
    LogMessage("Error resetting tty attributes", kLogError);
  }
  port.reset();
}
