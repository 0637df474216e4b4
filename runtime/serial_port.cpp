/*
 * Opens a terminal device by path in raw mode and turns what it sends into events. Open builds and
 * applies the settings on a local descriptor and hands it to the event loop only when setup has
 * succeeded. Readiness, from the loop or from Poll, goes to OnReady, which gathers bytes through
 * TakeIn into input_ and raises the data event; ReadAll empties that buffer. Device errors while
 * the port is open end in Fail, which closes before it reports. Callbacks hold a weak reference to
 * alive_, because a handler may destroy the port.
 */
#include "runtime/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

namespace rt {
bool BuildRawSettings(const SerialLine& line, termios& settings) {
  RawLine raw;
  raw.baud = line.baud;
  raw.dataBits = line.dataBits;
  raw.parity = line.parity;
  raw.stopBits = line.stopBits;
  raw.ignoreModemStatus = true;
  raw.hardwareFlow = false;
  raw.noSoftwareFlow = true;
  raw.interByteTenths = 0;
  return MakeRawSettings(raw, settings);
}

SerialPort::LookupResult SerialPort::Find(const std::string& name) {
  LookupResult result;
  std::string path = SerialDevicePath(name);
  if (path.empty()) return result;
  // stat follows symbolic links, so a link to a character device is Found. Whatever makes stat
  // fail, a denied directory included, leaves the default NotFound.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return result;
  if (!S_ISCHR(info.st_mode)) {
    result.status = Lookup::NotASerialDevice;
    return result;
  }
  result.status = Lookup::Found;
  result.path = std::move(path);
  return result;
}

SerialPort::SerialPort() : alive_(std::make_shared<bool>(true)) {}

SerialPort::~SerialPort() {
  *alive_ = false;
  Close();
}

SerialPort::OpenResult SerialPort::Open(const std::string& path) {
  Close();
  last_error_ = 0;

  // A line that cannot be is refused before the device is touched.
  termios probe{};
  // The result in `probe` is thrown away; only the answer matters. Line does not change before the
  // second build below, which is why that one goes unchecked.
  if (!BuildRawSettings(Line, probe)) {
    last_error_ = EINVAL;
    return OpenResult::Failed;
  }
  // O_NONBLOCK keeps open from waiting for a carrier and lets TakeIn stop at EAGAIN. O_NOCTTY
  // keeps the device from becoming the process's controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    last_error_ = errno;
    return OpenResult::Failed;
  }
  // Checked again on the open descriptor: the name may have been replaced
  // since it was looked up.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd.get())) {
    last_error_ = ENOTTY;
    return OpenResult::NotATerminal;
  }
  // The settings built above start from the device's own, so that what the
  // raw mode does not name (line discipline, special characters) stays.
  termios current{};
  if (::tcgetattr(fd.get(), &current) != 0) {
    last_error_ = errno;
    return OpenResult::Failed;
  }
  BuildRawSettings(Line, current);
  if (::tcsetattr(fd.get(), TCSANOW, &current) != 0) {
    last_error_ = errno;
    return OpenResult::Failed;
  }
  // Must follow tcsetattr: SetOtherRate reads the device's settings back and changes just the
  // speed, so size, parity and stop bits have to be in place already.
  if (!SpeedConstant(Line.baud) && !SetOtherRate(fd.get(), Line.baud)) {
    last_error_ = errno;
    return OpenResult::Failed;
  }
  if (AssertDTR) {
    int lines = TIOCM_DTR;
    ::ioctl(fd.get(), TIOCMBIS, &lines);  // best effort: pseudo-terminals have no modem lines
  }

  // Failures above return with the port closed and no Event_Error; the caller learns of them from
  // the result alone.
  fd_ = std::move(fd);
  std::weak_ptr<bool> alive = alive_;
  watch_ = EventLoop::Instance().AddWatch(fd_.get(), POLLIN, [this, alive](short revents) {
    if (alive.expired() || !*alive.lock()) return;
    OnReady(revents);
  });
  return OpenResult::Opened;
}

void SerialPort::Close() {
  // The watch goes before the descriptor, whose number the system may give to another file once it
  // is closed.
  if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  fd_.reset();
  input_.clear();
}

std::string SerialPort::ReadAll() { return std::exchange(input_, {}); }

void SerialPort::XmitWait() {
  if (!fd_.valid()) return;
  while (::tcdrain(fd_.get()) != 0) {
    if (errno == EINTR) continue;
    Fail(errno);
    return;
  }
}

void SerialPort::Poll() {
  if (!fd_.valid()) return;
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && p.revents != 0) OnReady(p.revents);
}

std::string SerialPort::DiscardInput() {
  if (!fd_.valid()) return {};
  const int error = TakeIn(kDiscardLimitBytes);
  // Taken out before Fail, whose Close would clear input_ and lose the bytes to be answered.
  std::string discarded = ReadAll();
  if (error != 0) Fail(error);
  return discarded;
}

// Appends until `limit` bytes are taken or nothing waits. With a limit of 16384 and 5000 bytes
// waiting, reads of 4096 and 904 may be followed by EAGAIN, which answers 0. Bytes read before an
// error stay in input_.
int SerialPort::TakeIn(size_t limit) {
  char chunk[4096];
  size_t taken = 0;
  while (taken < limit) {
    const ssize_t n = ::read(fd_.get(), chunk, std::min(sizeof chunk, limit - taken));
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return kDeviceGone;  // hung up: reads wait for a byte otherwise
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
  return 0;  // the rest waits in the system for the next turn
}

void SerialPort::OnReady(short revents) {
  if (!fd_.valid()) return;
  std::weak_ptr<bool> alive = alive_;
  // Compared with the size after reading, so bytes left over from earlier do not raise the event
  // again.
  const size_t before = input_.size();
  int error = TakeIn(kReadChunkBytes);
  if (input_.size() > before) {
    Event_DataAvailable();
    // The expiry test comes first, since fd_ no longer exists if the handler destroyed the port.
    if (alive.expired() || !fd_.valid()) return;
  }
  if (error == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) error = kDeviceGone;
  if (error != 0) Fail(error);
}

void SerialPort::Fail(int code) {
  // Close leaves last_error_ alone, and the code is stored before the event so that the handler
  // can read it. The event comes last because the object may be gone after it.
  Close();
  last_error_ = code;
  Event_Error(code);
}

}  // namespace rt
