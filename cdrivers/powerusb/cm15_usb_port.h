// The CM15 reached through the USB layer: writes go to the interface's OUT
// endpoint, acknowledgements are awaited on the report pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/powerusb/cm15_port.h"

class cCM15UsbPort : public iCM15Port {
 public:
  using Pauser = std::function<void(int seconds)>;
  using EventHandler = std::function<void(const UsbMessage&)>;

  // `onEvent` gets a departure or read failure that arrives during a wait
  // or a pause; `pause` defaults to waiting for such news the whole time.
  explicit cCM15UsbPort(EventHandler onEvent, Pauser pause = {});

  // The device written to and waited on; until then writes fail and waits
  // fail at once.
  void Attach(UsbPipeDevice* device) { device_ = device; }

  int WriteCM15(std::span<const std::uint8_t> bytes) override;
  int WaitForAck(int seconds) override;
  void Pause(int seconds) override;

  // Reports that came while an acknowledgement was awaited: they are kept
  // for the receive side instead of being lost.
  bool HasHeldReports() const { return !held_.empty(); }
  std::vector<std::uint8_t> TakeHeldReport();

 private:
  UsbPipeDevice* device_ = nullptr;
  EventHandler onEvent_;
  Pauser pause_;
  std::deque<std::vector<std::uint8_t>> held_;
};
