/*
 * Keeps the one host link row that the process works by. InstallProfile checks a row, stores it
 * and passes its dialect on to the packet code; ActiveProfile then hands the stored row to its
 * callers, so installing must come first.
 */
#include <optional>

#include "hostlink/host_profile.h"
#include "runtime/programming_error.h"

namespace hostlink {
namespace {

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
std::optional<HostLinkProfile>& Active() {
  static std::optional<HostLinkProfile> active;
  return active;
}

void Require(const HostLinkProfile& profile, const std::string& value, const char* field) {
  if (value.empty()) {
    rt::ProgrammingError("the host link row of \"" + profile.program + "\" leaves " + field +
                         " empty; every driver states it in its own folder");
  }
}

// What the host sends during a wait is bounded in every program: a row
// without a bound would let a host grow the driver without end.
void RequireBound(const HostLinkProfile& profile, size_t value, const char* field) {
  if (value == 0) {
    rt::ProgrammingError("the host link row of \"" + profile.program + "\" leaves " + field +
                         " 0; every driver bounds what waits in its own folder");
  }
}

}  // namespace

// `head` must hold at least three bytes. The casts keep bytes from 0x80 up from turning negative:
// 0x2C then 0x01 gives 1 << 8 | 0x2C = 300.
size_t LittleEndianKeyValueLength(std::string_view head) {
  const auto low = static_cast<unsigned char>(head[1]);
  const auto high = static_cast<unsigned char>(head[2]);
  return static_cast<size_t>(high << 8 | low);
}

void InstallProfile(const HostLinkProfile& profile) {
  if (profile.program.empty()) rt::ProgrammingError("a host link row without a program name was installed");
  Require(profile, profile.greetingTag, "greetingTag");
  Require(profile, profile.malformedLine, "malformedLine");
  // A row without a key/value length reader cuts no key/value packets, so it may leave this line
  // empty.
  if (profile.keyValueLength) {
    Require(profile, profile.unreadableKeyValueLine, "unreadableKeyValueLine");
  }
  Require(profile, profile.quitLineQ, "quitLineQ");
  Require(profile, profile.quitLineP, "quitLineP");
  RequireBound(profile, profile.mostWaitingPackets, "mostWaitingPackets");
  RequireBound(profile, profile.mostWaitingBytes, "mostWaitingBytes");
  Require(profile, profile.tooManyWaitingLine, "tooManyWaitingLine");
  // Stored as a copy, so the caller's row need not outlive the call.
  Active() = profile;
  SetPacketDialect(profile.dialect);
}

const HostLinkProfile& ActiveProfile() {
  if (!Active()) {
    rt::ProgrammingError(
        "the host link was used before the driver installed its host link row (hostlink::InstallProfile)");
  }
  return *Active();
}

}  // namespace hostlink
