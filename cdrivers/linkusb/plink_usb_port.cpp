#include "cdrivers/linkusb/plink_usb_port.h"

#include <thread>

void cPlinkUsbPort::Pause(std::chrono::milliseconds length) {
  if (pause_) {
    pause_(length);
  } else if (device_ != nullptr) {
    // The departure or read failure itself is left for the loop to take.
    device_->Pipe().WaitForEvent(length);
  } else {
    std::this_thread::sleep_for(length);
  }
}
