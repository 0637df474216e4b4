// Feeds arbitrary controller bytes to the Z-Wave driver: through the
// byte-wise receiver (which acknowledges and hands whole frames on), and
// straight to the frame handler as if they were a frame with a good
// checksum, so that every length and index a frame carries is tried.
//
// The first input byte picks the road; the rest is the input. The
// controller is a socket pair whose other end is drained, and waits for its
// answers time out at once.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cdrivers/common/port_control.h"
#include "cdrivers/meshline/meshline.h"
#include "cdrivers/meshline/meshline_profile.h"
#include "cdrivers/meshline/zw_reports.h"

namespace {

struct Controller {
  Controller() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) == 0) {
      driverEnd.reset(ends[0]);
      controllerEnd.reset(ends[1]);
    }
  }
  void Drain() const {
    std::uint8_t sink[512];
    while (read(controllerEnd.get(), sink, sizeof sink) > 0) {
    }
  }
  rt::UniqueFd driverEnd;
  rt::UniqueFd controllerEnd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Controller controller;
  static const bool installed = [] {
    UseDriverProfile(kMeshlineProfile);
    PCT.debugMode = 1;  // the debug lines and hex dumps run too
    return true;
  }();
  (void)installed;
  if (size == 0) return 0;

  zw::cMeshline mesh;
  mesh.Initialise();
  mesh.Link().SetDescriptor(controller.driverEnd.get());
  mesh.Link().SetAckTimeout(std::chrono::milliseconds(0));
  // The controller end never answers: no waits, no pauses between tries.
  mesh.Link().SetRetransmitTiming(std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(0));
  mesh.SetRestartHandler([] {});
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    mesh.DeviceInput(input);
  } else {
    zw::cMeshNetwork network(mesh.Link(), mesh.Table(), mesh.Held(), mesh.State());
    network.parseZWMsg(input);
  }
  mesh.HandleWaitingFrames();
  controller.Drain();
  return 0;
}
