// Port rows of the shared tests' own, so that the device ports are tested
// setting by setting without any driver's row.
#pragma once

#include "ports/port_profile.h"

namespace portstest {

// `row` with the texts a port row requires filled in where they are empty;
// every setting stays as given (the defaults unless the caller set it).
inline ports::PortProfile TestPortRow(ports::PortProfile row = {}) {
  if (row.program.empty()) row.program = "testport";
  if (row.serial.failurePrefix.empty()) row.serial.failurePrefix = "testport: ";
  if (row.network.name.empty()) row.network.name = "testport";
  return row;
}

}  // namespace portstest
