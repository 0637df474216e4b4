/*
 * Pauses through the injected function, else the attached device, else while watching the host.
 */
#include "cdrivers/linkusb/plink_usb_port.h"

#include "cdrivers/common/host_watch.h"

void cPlinkUsbPort::Pause(std::chrono::milliseconds length) {
  if (pause_) {
    pause_(length);
  } else if (device_ != nullptr) {
    device_->PauseUntilEvent(length);
  } else {
    PauseWatchingHost(length);
  }
}
