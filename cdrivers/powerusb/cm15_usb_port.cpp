#include "cdrivers/powerusb/cm15_usb_port.h"

int cCM15UsbPort::WaitForAck(int seconds) {
  switch (usb_.WaitForAck(seconds)) {
    case UsbAck::kReceived:
      return kAckReceived;
    case UsbAck::kTimeout:
      return kAckTimeout;
    case UsbAck::kNoPipe:
    case UsbAck::kEnded:
    case UsbAck::kNoDevice:
      // No acknowledgement can come: a failure, never success.
      break;
  }
  return kAckWaitFailed;
}
