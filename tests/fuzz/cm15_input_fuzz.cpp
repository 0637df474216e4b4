// Feeds arbitrary reports to the CM15 input service, as the report pipe
// hands them over: byte 0 sets debug mode (so the debug lines and dumps run
// too), then each report is a length byte and that many bytes. Every
// report the service writes to the host must be a whole 16-byte packet.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/port_control.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/cm15_receive.h"
#include "tests/fuzz/host_stream_check.h"

namespace {

class NullPort : public iCM15Port {
 public:
  int WriteCM15(std::span<const std::uint8_t>) override { return 0; }
  void BeginExchange() override {}
  int WaitForAck(int) override { return kAckReceived; }
  bool SettleAwaitedWrite() override { return true; }
  void Pause(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    UseDriverProfile(kCM15Profile);
    return true;
  }();
  (void)ready;
  const fuzzcheck::HostLinkForRun host;
  if (!host.Ready()) return 0;
  PCT.debugMode = size > 0 && (data[0] & 1) ? 1 : 0;
  NullPort port;
  cCM15Receiver receiver(port);
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = data[at++];
    const std::size_t count = std::min(length, size - at);
    receiver.CM15InputService(data + at, count);
    at += count;
    host.Check();
  }
  return 0;
}
