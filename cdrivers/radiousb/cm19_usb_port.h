// The CM19 reached through the USB layer: frames go to the transceiver's
// OUT endpoint, acknowledgements are awaited on the report pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/radiousb/cm19_port.h"

class cCM19UsbPort : public iCM19Port {
 public:
  using EventHandler = std::function<void(const UsbMessage&)>;

  // `onEvent` gets a departure or read failure that arrives during a wait.
  explicit cCM19UsbPort(EventHandler onEvent) : onEvent_(std::move(onEvent)) {}

  // The device written to and waited on; until then writes fail and waits
  // end at once.
  void Attach(UsbPipeDevice* device) { device_ = device; }

  int WriteCM19(std::span<const std::uint8_t> bytes) override;
  void WaitForAck(int seconds) override;

  // Reports that came while an acknowledgement was awaited: kept for the
  // receive side instead of being lost.
  bool HasHeldReports() const { return !held_.empty(); }
  std::vector<std::uint8_t> TakeHeldReport();

 private:
  UsbPipeDevice* device_ = nullptr;
  EventHandler onEvent_;
  std::deque<std::vector<std::uint8_t>> held_;
};
