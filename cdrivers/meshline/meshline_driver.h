// meshline on the C driver skeleton: the skeleton's loop waits on the
// controller and the host once a second and hands everything to cMeshline.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/skeleton.h"
#include "cdrivers/meshline/meshline.h"

class cMeshlineDriver : public iCDriver {
 public:
  // Every idle second counts towards the ping and the held command's
  // time-out.
  static constexpr timeval kTurn{1, 0};

  cMeshlineDriver();

  void Initialise() override;
  void Start(int argc, char** argv) override;
  timeval SelectTimeout() override { return kTurn; }
  void BeforeWait() override;
  bool WaitsOnHost() override;
  void Idle() override;
  void DeviceLost() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

 private:
  zw::cMeshline mesh_;
  // The host command being sent to the controller, while it is.
  HostPacket* sending_ = nullptr;
};
