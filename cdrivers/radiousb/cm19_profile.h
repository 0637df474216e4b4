// The CM19 driver's words, limits and exit codes, its USB device and its
// acknowledgement.
#pragma once

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/usb_device.h"
#include "cdrivers/common/usb_report_port.h"

extern const DriverProfile kCM19Profile;
extern const UsbDeviceTable kCM19Usb;
extern const UsbAckRules kCM19Ack;
