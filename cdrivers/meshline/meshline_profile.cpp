#include "cdrivers/meshline/meshline_profile.h"

#include <chrono>

#include "cdrivers/common/logging.h"

namespace {

DriverProfile MakeMeshlineProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "zwave: ",
      .banner = "Zwave PNX version 1.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = 20,
      .logTextLimit = 195,
      .hexDumpLimit = 254,
  });
  profile.hexDumpStampsDebugVal = true;
  profile.logHostMessages = true;
  // "P" pings the controller, so the skeleton answers only these.
  profile.sharedCcm = "AMDQ";
  profile.debugOnLevel = kLogInfo;
  profile.quitClosesDevice = false;
  // The controller's driver cannot frame the host stream again once a packet
  // stalls half-way, so it ends rather than waiting for the rest.
  profile.incompleteHostPacketEndsAfter = std::chrono::seconds(2);
  profile.hostReadFailed =
      DriverEnd{"error code from UM read: %d", DeviceClose::kKeep, std::chrono::seconds(1), 0};
  profile.deviceEnded =
      DriverEnd{"Quitting. Unspecified response from zwave port read.", DeviceClose::kBeforeText, {}, 0};
  profile.neitherReady =
      DriverEnd{"Unspecified return code from UM Port: 0", DeviceClose::kBeforeText, std::chrono::seconds(1), 0};
  return profile;
}

}  // namespace

const DriverProfile kMeshlineProfile = MakeMeshlineProfile();

SerialSettings MeshlineSerialSettings() {
  SerialSettings settings;
  settings.baud = 115200;
  settings.dataBits = 8;
  settings.ignoreModemStatus = true;
  settings.dtr = DtrAtOpen::kPulse;
  settings.openFailureText = "Error opening serial port";
  settings.dtrFailureText = "Error asserting DTR ";
  return settings;
}

const DeviceOpenFailures kMeshlineOpenFailures{
    .port = {"Could not open the specified port", FailureOutput::kHostLog, 1},
    .socket = {"Could not create a socket for the zwave.", FailureOutput::kHostLog, 1},
    // An address that does not resolve ends like a refused connection.
    .resolve = {"Unable to open a socket for the Vizia.", FailureOutput::kStandardOutput, 1},
    .connect = {"Unable to open a socket for the Vizia.", FailureOutput::kStandardOutput, 1},
};
