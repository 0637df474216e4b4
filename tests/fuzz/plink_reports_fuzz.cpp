// Feeds arbitrary 8-byte reports to the PowerLinc interface's report
// reader: byte 0 sets debug mode (bit 0, so the debug lines and dumps run
// too) and the port's state (bit 1: ready, else just found, so the
// start-up handshake runs first); the rest is
// cut into reports of 8 bytes (a short last one padded with zeros), which
// makes the address list, the extended-code halves and the line-status
// confirmation meet every order of reports. Every packet the reader writes
// to the host must be whole, and the address list stays within its bound.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/port_control.h"
#include "cdrivers/linkusb/plink_profile.h"
#include "cdrivers/linkusb/plink_receive.h"
#include "cdrivers/linkusb/plink_reports.h"
#include "tests/fuzz/host_stream_check.h"

namespace {

// The interface's side: writes succeed and take no time.
class NullPort : public iPlinkPort {
 public:
  int WritePowerLinc(const PlinkReport&) override { return 0; }
  void Pause(std::chrono::milliseconds) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    UseDriverProfile(kPlinkProduct2.profile);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const fuzzcheck::HostLinkForRun host;
  if (!host.Ready()) return 0;
  PCT.debugMode = (data[0] & 1) ? 1 : 0;
  PCT.portState = (data[0] & 2) ? 3 : 0;  // ready, or just found
  PingTime = cPlinkReceiver::kPingSecondsLineUp;
  NullPort port;
  cPlinkReceiver receiver(port);
  for (std::size_t at = 1; at < size; at += kPlinkReportSize) {
    PlinkReport report{};
    std::copy_n(data + at, std::min(kPlinkReportSize, size - at), report.begin());
    receiver.PlinkInputService(report);
    if (receiver.AddressCount() > cPlinkReceiver::kMaxAddresses) std::abort();
    host.Check();
  }
  PCT.portState = 0;
  return 0;
}
