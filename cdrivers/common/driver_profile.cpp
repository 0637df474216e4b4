#include "cdrivers/common/driver_profile.h"

namespace {

const DriverProfile kDefaultProfile{};
const DriverProfile* gActiveProfile = &kDefaultProfile;

}  // namespace

const DriverProfile& ActiveProfile() { return *gActiveProfile; }

void UseDriverProfile(const DriverProfile& profile) { gActiveProfile = &profile; }
