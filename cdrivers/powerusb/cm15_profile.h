// The CM15 driver's words, limits and exit codes, its USB device and its
// acknowledgement.
#pragma once

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/usb_device.h"
#include "cdrivers/common/usb_report_port.h"

extern const DriverProfile kCM15Profile;
extern const UsbDeviceTable kCM15Usb;
extern const UsbAckRules kCM15Ack;
