/*
 * Holds the one port row of the process and stops the program over a row that lacks a required
 * name or prefix.
 */
#include "ports/port_profile.h"

#include <optional>

#include "runtime/programming_error.h"

namespace ports {
namespace {

// Empty until the first install, which is how ActivePortProfile recognises a missing row.
std::optional<PortProfile>& Active() {
  static std::optional<PortProfile> active;
  return active;
}

void Require(const PortProfile& profile, const std::string& value, const char* field) {
  if (value.empty()) {
    rt::ProgrammingError("the port row of \"" + profile.program + "\" leaves " + field +
                         " empty; every driver with a device port states it in its own folder");
  }
}

}  // namespace

void InstallPortProfile(const PortProfile& profile) {
  if (profile.program.empty()) rt::ProgrammingError("a port row without a program name was installed");
  Require(profile, profile.serial.failurePrefix, "serial.failurePrefix");
  Require(profile, profile.network.name, "network.name");
  // Stored after the checks; a later install overwrites the same object, so references handed out
  // earlier then show the new row.
  Active() = profile;
}

const PortProfile& ActivePortProfile() {
  if (!Active()) {
    rt::ProgrammingError("a device port was opened before the driver installed its port row (ports::InstallPortProfile)");
  }
  return *Active();
}

}  // namespace ports
