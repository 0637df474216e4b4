// meshline's words, limits and ways of ending for the C driver skeleton,
// and the line settings of its controller's serial port.
#pragma once

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/serial_port.h"

extern const DriverProfile kMeshlineProfile;

// 115200 baud, 8 data bits, modem status lines ignored, one pulse on DTR.
SerialSettings MeshlineSerialSettings();

// With "IP" the controller's address and port are arguments 6 and 7.
inline constexpr TcpDeviceArguments kMeshlineTcpArguments{6, 7};

extern const DeviceOpenFailures kMeshlineOpenFailures;
