// Finds the interrupt endpoints of one interface in a device's active
// configuration.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>

struct UsbEndpoints {
  std::uint8_t in = 0;   // interrupt IN endpoint address (0x80 set)
  std::uint8_t out = 0;  // interrupt OUT endpoint address
  bool Found() const { return in != 0 && out != 0; }
};

// The first interrupt IN and OUT endpoints of the interface's first
// alternate setting; Found() is false when the interface or either
// endpoint is missing.
UsbEndpoints FindInterruptEndpoints(libusb_device* device, int interfaceNumber);
