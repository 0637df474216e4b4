#include "tests/support/pty_device.h"

#include <pty.h>

#include <climits>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kWriteTimeout(5000);

}  // namespace

PtyDevice::PtyDevice() {
  int master = -1;
  int slave = -1;
  char name[PATH_MAX] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  UniqueFd master_fd(master);
  UniqueFd slave_fd(slave);
  if (!SetCloseOnExec(master) || !SetCloseOnExec(slave) || !SetNonBlocking(master)) return;
  // The line starts raw, as a real serial port's would be for a device that
  // speaks bytes: no echo of what the test writes, no newline translation.
  // On a pseudo-terminal the line settings belong to the slave side.
  // Its speed is one no driver asks for, so that the driver's own settings
  // show when it has opened the port (WaitUntilOpened).
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, kUnopenedSpeed);
    ::cfsetospeed(&settings, kUnopenedSpeed);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  if (!reader_.Start(master)) return;
  master_ = std::move(master_fd);
  slave_keepalive_ = std::move(slave_fd);
  slave_path_ = name;
}

PtyDevice::~PtyDevice() { reader_.Stop(); }

bool PtyDevice::Write(std::string_view bytes) {
  return master_.valid() && WriteAll(master_.get(), bytes, kWriteTimeout);
}

std::string PtyDevice::Received() { return reader_.Received(); }

void PtyDevice::Clear() { reader_.Clear(); }

bool PtyDevice::WaitForReceived(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  return reader_.WaitFor(done, timeout);
}

termios PtyDevice::Settings() {
  termios settings{};
  if (slave_keepalive_.valid()) ::tcgetattr(slave_keepalive_.get(), &settings);
  return settings;
}

bool PtyDevice::WaitUntilOpened(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    const termios settings = Settings();
    if (slave_keepalive_.valid() && ::cfgetospeed(&settings) != kUnopenedSpeed) return true;
    if (deadline.Passed()) return false;
    PollSleep(deadline.PollTimeout(std::chrono::milliseconds(5)));
  }
}

void PtyDevice::Hangup() {
  // The reader must be gone before its descriptor is closed.
  reader_.Stop();
  master_.reset();
}

}  // namespace testsupport

namespace testsupport {

void PtyDevice::StopReading() { reader_.Stop(); }

size_t PtyDevice::WaitingBytes() { return master_.valid() ? BytesWaiting(master_.get()) : 0; }

bool PtyDevice::ResumeReading() { return master_.valid() && reader_.Continue(master_.get()); }

}  // namespace testsupport
