#include "cdrivers/common/exit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/skeleton.h"

namespace {

iCDriver* gRunningDriver = nullptr;

}  // namespace

void SetRunningDriver(iCDriver* driver) { gRunningDriver = driver; }

void CloseSerialPort() {
  if (gRunningDriver != nullptr) gRunningDriver->CloseDevice();
}

void EndDriver(int status) {
  std::fflush(stdout);
  std::exit(status);
}

void EndDriver(const DriverEnd& end) {
  if (end.text != nullptr) LogMessage(end.text, kLogError);
  if (end.closeDevice) CloseSerialPort();
  EndDriver(end.status);
}

void BailOut(int code) {
  CloseSerialPort();
  EndDriver(static_cast<std::int16_t>(code));
}

void pnxRIP(std::string_view text) {
  LogMessage(text, kLogError);
  sleep(2);
  CloseSerialPort();
  EndDriver(-1);
}
