// Feeds arbitrary reports to the CM19 transceiver's report reader, as the
// report pipe hands them over: byte 0 sets debug mode (bit 0, so the debug
// lines and dumps run too) and whether a ping is awaiting its reply (bit 1);
// then each report is a length byte and that many bytes. Every packet the
// reader writes to the host must be whole.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/port_control.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/cm19_receive.h"
#include "tests/fuzz/host_stream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    UseDriverProfile(kCM19Profile);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const fuzzcheck::HostLinkForRun host;
  if (!host.Ready()) return 0;
  PCT.debugMode = (data[0] & 1) ? 1 : 0;
  cCM19Receiver receiver;
  if (data[0] & 2) receiver.PingSent();
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = data[at++];
    const std::size_t count = std::min(length, size - at);
    receiver.CM19InputService(data + at, count);
    at += count;
    host.Check();
  }
  return 0;
}
