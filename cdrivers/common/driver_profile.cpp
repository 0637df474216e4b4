/*
 * Builds the two family profiles that drivers start from and keeps a pointer to the one in force.
 * Both builders go through the private constructor, which takes and checks the driver's own
 * values, then fill in the family's texts, statuses and ways of ending; what they leave alone
 * keeps the defaults of the class. A profile must be installed before the first ActiveProfile
 * call, since a missing one aborts the process.
 */
#include "cdrivers/common/driver_profile.h"

#include <cstdio>
#include <cstdlib>

namespace {

const DriverProfile* gActiveProfile = nullptr;

[[noreturn]] void ProgrammingError(const char* what) {
  std::fprintf(stderr, "C driver skeleton: %s\n", what);
  std::abort();
}

constexpr const char* kHostClosedText = "QL Manager closed port, Closing here too.";
constexpr const char* kDeviceEndedText = "Quitting. Unspecified response from port drivers.";
constexpr const char* kWaitFailedText = "Select returned undocumented error";
constexpr const char* kNeitherReadyText = "An Unexpected code was returned from select";

}  // namespace

DriverProfile::DriverProfile(const DriverBasics& basics)
    : tag(basics.tag.get()),
      banner(basics.banner.get()),
      bannerStatus(0),
      longestHostPacket(basics.longestHostPacket.get()),
      deviceReadSize(basics.deviceReadSize.get()),
      logTextLimit(basics.logTextLimit.get()),
      hexDumpLimit(basics.hexDumpLimit.get()) {
  if (tag == nullptr || banner == nullptr) ProgrammingError("a driver profile needs a tag and a banner");
  // The loop reads into a buffer of kMaxDeviceRead bytes, so more cannot be taken in one go, and
  // it treats a read result of 0 as the loss of the device.
  if (deviceReadSize == 0 || deviceReadSize > kMaxDeviceRead) {
    ProgrammingError("a driver profile's device read size must be 1 to 256");
  }
}

DriverProfile UsbDriverProfile(const DriverBasics& basics, const char* systemLogIdent) {
  if (systemLogIdent == nullptr) ProgrammingError("a USB driver profile needs a system-log ident");
  DriverProfile profile(basics);
  profile.bannerStatus = 10;
  profile.systemLogIdent = systemLogIdent;
  profile.socketFailure = {"Could not create a socket.", 2};
  profile.resolveFailure = {"Unable to resolve host.", 3};
  profile.connectFailure = {"Unable to open the socket.", 4};
  profile.pingCountAfterDeviceInput = 5;
  // hostReadFailed stays empty in both families, so unless a driver sets it, a failed read from
  // the host ends this way too.
  profile.hostClosed = {kHostClosedText, DeviceClose::kAfterPause, std::chrono::milliseconds(2000), 7};
  profile.deviceEnded = {kDeviceEndedText, DeviceClose::kBeforeText, {}, 0};
  profile.waitFailed = {kWaitFailedText, DeviceClose::kAfterPause, {}, 5};
  profile.neitherReady = {kNeitherReadyText, DeviceClose::kAfterPause, {}, 6};
  return profile;
}

DriverProfile LineDriverProfile(const DriverBasics& basics) {
  DriverProfile profile(basics);
  profile.bannerStatus = 0;
  profile.socketFailure = {"Could not create a socket.", 1};
  profile.resolveFailure = {"Unable to resolve host.", 1};
  profile.connectFailure = {"Unable to open the socket.", 1};
  profile.hostClosed = {kHostClosedText, DeviceClose::kAfterPause, {}, 0};
  profile.deviceEnded = {kDeviceEndedText, DeviceClose::kBeforeText, {}, 0};
  profile.waitFailed = {kWaitFailedText, DeviceClose::kKeep, {}, 1};
  profile.neitherReady = {kNeitherReadyText, DeviceClose::kKeep, {}, 1};
  return profile;
}

const DriverProfile& ActiveProfile() {
  if (gActiveProfile == nullptr) ProgrammingError("no driver profile installed (RunCDriver installs it)");
  return *gActiveProfile;
}

// Only the address is kept, so the profile must outlive every later ActiveProfile call, up to
// ForgetDriverProfile or the process's end.
void UseDriverProfile(const DriverProfile& profile) { gActiveProfile = &profile; }

void ForgetDriverProfile() { gActiveProfile = nullptr; }
