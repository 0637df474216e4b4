#include "cdrivers/linkusb/plink_usb_port.h"

#include <thread>

void cPlinkUsbPort::Pause(std::chrono::milliseconds length) {
  if (pause_) {
    pause_(length);
  } else if (UsbPipeDevice* device = usb_.Device()) {
    // The departure or read failure itself is left for the loop to take.
    device->Pipe().WaitForEvent(length);
  } else {
    std::this_thread::sleep_for(length);
  }
}
