// The receiver's byte stream in reads of any size, with debug output on or
// off and quiet seconds in between; the first byte picks the options. The
// host link is closed, so every report write fails and is counted.
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/port_control.h"
#include "cdrivers/rfreceiver/rfreceiver_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  UseDriverProfile(kRFXProfile);
  PCT.debugMode = data[0] & 1;
  const std::size_t chunk = 1 + (data[0] >> 1) % 40;
  cRfxReceiver driver;
  if ((data[0] & 0x80) != 0) {
    HostPacket normal;
    normal.bytes[kHostCommand] = 'I';
    driver.HandleCCM(normal);
  }
  for (std::size_t at = 1; at < size; at += chunk) {
    const std::size_t count = size - at < chunk ? size - at : chunk;
    driver.DeviceInput(data + at, count);
    if (data[at] == 0x55) driver.Idle();
  }
  return 0;
}
