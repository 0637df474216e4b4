// The PowerLinc USB driver is built as two programs from one source: one
// for the interface with USB product id 2 ("PlinkCU: ", program linkusb) and
// one for product id 1 ("Plink: ", program linkusb1). A build is the
// driver's words and its USB device; nothing else differs.
#pragma once

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/usb_device.h"

struct PlinkBuild {
  DriverProfile profile;
  UsbDeviceTable usb;
};

// The build for USB product id 2.
extern const PlinkBuild kPlinkProduct2;
// The build for USB product id 1.
extern const PlinkBuild kPlinkProduct1;
