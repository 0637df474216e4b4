// The CM19 driver's words, limits and exit codes, and its USB device.
#pragma once

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/usb_device.h"

extern const DriverProfile kCM19Profile;
extern const UsbDeviceTable kCM19Usb;
