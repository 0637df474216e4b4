#include "runtime/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <array>
#include <utility>

// Rates without a termios constant (3600, 7200, 14400, 28800 baud of the
// rate list) are set through the kernel's termios2 call. Its structure lives
// in <asm/termbits.h>, which cannot be included beside <termios.h>, so the
// layout is repeated here for the architectures whose kernels share it.
#if defined(__linux__) && defined(TCGETS2) && \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__riscv))
#define PNX_HAVE_TERMIOS2 1
struct termios2 {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed;
  speed_t c_ospeed;
};
static_assert(sizeof(termios2) == 44, "termios2 must match the kernel's layout");
#endif

namespace rt {
namespace {

// A device that takes nothing for this long is given up on: the rest of the
// write is dropped instead of stalling the driver's one thread for ever.
constexpr int kWriteStallMs = 5000;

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

std::optional<speed_t> SpeedConstant(int baud) {
  for (const auto& entry : kSpeedConstants) {
    if (entry.baud == baud) return entry.constant;
  }
  return std::nullopt;
}

std::optional<int> BaudOfConstant(speed_t constant) {
  for (const auto& entry : kSpeedConstants) {
    if (entry.constant == constant) return entry.baud;
  }
  return std::nullopt;
}

// Sets a rate that has no termios constant; answers 0 or an errno.
int SetOtherRate(int fd, int baud) {
#ifdef PNX_HAVE_TERMIOS2
  constexpr tcflag_t kOtherRate = CBAUDEX;  // BOTHER: the rate is in c_ispeed and c_ospeed
  constexpr int kInputRateShift = 16;       // IBSHIFT
  termios2 settings{};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~(CBAUD | (CBAUD << kInputRateShift));
  settings.c_cflag |= kOtherRate | (kOtherRate << kInputRateShift);
  settings.c_ispeed = static_cast<speed_t>(baud);
  settings.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
#else
  (void)fd;
  (void)baud;
  return EINVAL;
#endif
}

}  // namespace

std::optional<int> BaudForRateIndex(int index) {
  static constexpr std::array<int, 16> kRates{300,  600,   1200,  1800,  2400,  3600,  4800,   7200,
                                              9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400};
  if (index < 0 || index >= static_cast<int>(kRates.size())) return std::nullopt;
  return kRates[static_cast<size_t>(index)];
}

bool BuildRawSettings(const SerialLine& line, termios& settings) {
  tcflag_t size = 0;
  switch (line.dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  if (line.baud <= 0 || (line.stopBits != 1 && line.stopBits != 2)) return false;

  ::cfmakeraw(&settings);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings.c_cflag |= size | CREAD | CLOCAL;
  if (line.parity != Parity::None) settings.c_cflag |= PARENB;
  if (line.parity == Parity::Odd) settings.c_cflag |= PARODD;
  if (line.stopBits == 2) settings.c_cflag |= CSTOPB;
  settings.c_cc[VMIN] = 1;  // with VMIN 0 an empty non-blocking read would look like a hang-up
  settings.c_cc[VTIME] = 0;
  if (const auto speed = SpeedConstant(line.baud)) {
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
  }
  return true;
}

std::optional<int> LineRateOf(int fd) {
#ifdef PNX_HAVE_TERMIOS2
  termios2 kernel_settings{};
  if (::ioctl(fd, TCGETS2, &kernel_settings) == 0 && (kernel_settings.c_cflag & CBAUD) == CBAUDEX) {
    return static_cast<int>(kernel_settings.c_ospeed);
  }
#endif
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return std::nullopt;
  return BaudOfConstant(::cfgetospeed(&settings));
}

SerialPort::LookupResult SerialPort::Find(const std::string& name) {
  LookupResult result;
  if (name.empty()) return result;
  std::string path;
  if (name.front() == '/') {
    path = name;
  } else if (name.find('/') == std::string::npos) {
    path = "/dev/" + name;
  } else {
    return result;  // a relative path could point anywhere
  }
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
  if (!BuildRawSettings(Line, probe)) {
    last_error_ = EINVAL;
    return OpenResult::Failed;
  }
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
  if (!SpeedConstant(Line.baud)) {
    if (const int error = SetOtherRate(fd.get(), Line.baud); error != 0) {
      last_error_ = error;
      return OpenResult::Failed;
    }
  }
  if (AssertDTR) {
    int lines = TIOCM_DTR;
    ::ioctl(fd.get(), TIOCMBIS, &lines);  // best effort: pseudo-terminals have no modem lines
  }

  fd_ = std::move(fd);
  std::weak_ptr<bool> alive = alive_;
  watch_ = EventLoop::Instance().AddWatch(fd_.get(), POLLIN, [this, alive](short revents) {
    if (alive.expired() || !*alive.lock()) return;
    OnReady(revents);
  });
  return OpenResult::Opened;
}

void SerialPort::Close() {
  if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  fd_.reset();
  input_.clear();
}

std::string SerialPort::ReadAll() { return std::exchange(input_, {}); }

bool SerialPort::Write(std::string_view bytes) {
  if (!fd_.valid()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_.get(), POLLOUT, 0};
      const int ready = ::poll(&p, 1, kWriteStallMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        // What the kernel still holds of this write goes too, so that the
        // next write is not glued to the rest of this one.
        ::tcflush(fd_.get(), TCOFLUSH);
        last_error_ = ETIMEDOUT;
        return false;
      }
      if (ready < 0 || !(p.revents & POLLOUT)) {
        Fail(ready < 0 ? errno : kDeviceGone);
        return false;
      }
      continue;
    }
    Fail(n < 0 ? errno : kDeviceGone);
    return false;
  }
  std::weak_ptr<bool> alive = alive_;
  XmitWait();
  return !alive.expired() && fd_.valid();
}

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
  const int error = TakeIn();
  std::string discarded = ReadAll();
  if (error != 0) Fail(error);
  return discarded;
}

int SerialPort::TakeIn() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return kDeviceGone;  // hung up: reads wait for a byte otherwise
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
}

void SerialPort::OnReady(short revents) {
  if (!fd_.valid()) return;
  std::weak_ptr<bool> alive = alive_;
  const size_t before = input_.size();
  int error = TakeIn();
  if (input_.size() > before) {
    Event_DataAvailable();
    if (alive.expired() || !fd_.valid()) return;
  }
  if (error == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) error = kDeviceGone;
  if (error != 0) Fail(error);
}

void SerialPort::Fail(int code) {
  Close();
  last_error_ = code;
  Event_Error(code);
}

}  // namespace rt
