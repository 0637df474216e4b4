#include "cdrivers/linkusb/plink_usb_port.h"

#include <thread>

int cPlinkUsbPort::WritePowerLinc(const PlinkReport& report) {
  return device_ != nullptr ? device_->WriteReport(report) : kUsbWriteFailed;
}

void cPlinkUsbPort::Pause(std::chrono::milliseconds length) {
  if (pause_) {
    pause_(length);
  } else {
    std::this_thread::sleep_for(length);
  }
}
