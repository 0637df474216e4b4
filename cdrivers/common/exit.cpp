#include "cdrivers/common/exit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"

namespace {

// The text with its first "%d" replaced by `number`. The texts are the
// programs' own, but none is ever used as a format.
std::string WithNumber(std::string text, long number) {
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

}  // namespace

void CloseRunningDevice() { RunningDevice().Close(); }

void EndDriver(int status) {
  // A driver that leaves its device open ends with it closed by the
  // system, which would wait for output a stalled device never takes.
  RunningDevice().DropHeldOutput();
  std::fflush(stdout);
  // Everything for the host has been written: the host sees the driver end
  // now, not once the process has finished its exit.
  if (PCT.hostFd.valid()) ::shutdown(PCT.hostFd.get(), SHUT_RDWR);
  std::exit(status);
}

void EndDriver(const DriverEnd& end, long number) {
  if (end.close == DeviceClose::kBeforeText) CloseRunningDevice();
  if (end.text != nullptr) LogMessage(WithNumber(end.text, number), kLogError);
  if (end.pause.count() > 0) std::this_thread::sleep_for(end.pause);
  if (end.close == DeviceClose::kAfterPause) CloseRunningDevice();
  EndDriver(end.status);
}

void BailOut(int code) {
  CloseRunningDevice();
  EndDriver(static_cast<std::int16_t>(code));
}

void pnxRIP(std::string_view text) {
  LogMessage(text, kLogError);
  sleep(2);
  CloseRunningDevice();
  EndDriver(-1);
}
