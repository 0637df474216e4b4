/*
 * Maps each Program value to the name and the host-link and port rows its driver folder supplies,
 * so shared tests can run one body per program. Install is the usual way in: it looks the rows up
 * through HostRowOf and PortRowOf and hands them to the two shared install functions. The lookups
 * return references to the drivers' own rows and keep nothing here.
 */
#include "tests/program_rows/program_rows.h"

#include <string>

#include "drivers/boardline/rows.h"
#include "drivers/detectorlink/rows.h"
#include "drivers/gatewaylink/host_row.h"
#include "drivers/lampbridge/host_row.h"
#include "drivers/meterline/rows.h"
#include "drivers/rangefinder/rows.h"
#include "drivers/shadeline/rows.h"
#include "drivers/tagreader/rows.h"
#include "drivers/thermoline/rows.h"
#include "runtime/programming_error.h"

namespace programrows {

const char* NameOf(Program program) {
  switch (program) {
    case Program::GatewayLink:
      return "gatewaylink";
    case Program::LampBridge:
      return "lampbridge";
    case Program::ThermoLine:
      return "thermoline";
    case Program::DetectorLink:
      return "detectorlink";
    case Program::BoardLine:
      return "boardline";
    case Program::TagReader:
      return "tagreader";
    case Program::RangeFinder:
      return "rangefinder";
    case Program::MeterLine:
      return "meterline";
    case Program::ShadeLine:
      return "shadeline";
  }
  // Reached only by a value outside the enum, since each enumerator returns above. A new
  // enumerator needs a case in this switch and in both below.
  return "?";
}

const hostlink::HostLinkProfile& HostRowOf(Program program) {
  switch (program) {
    case Program::GatewayLink:
      return gatewaylink::HostRow();
    case Program::LampBridge:
      return lampbridge::HostRow();
    case Program::ThermoLine:
      return thermoline::HostRow();
    case Program::DetectorLink:
      return detectorlink::HostRow();
    case Program::BoardLine:
      return boardline::HostRow();
    case Program::TagReader:
      return tagreader::HostRow();
    case Program::RangeFinder:
      return rangefinder::HostRow();
    case Program::MeterLine:
      return meterline::HostRow();
    case Program::ShadeLine:
      return shadeline::HostRow();
  }
  // Nothing is returned after this call, so it must not come back.
  rt::ProgrammingError("no such program");
}

const ports::PortProfile& PortRowOf(Program program) {
  switch (program) {
    case Program::ThermoLine:
      return thermoline::PortRow();
    case Program::DetectorLink:
      return detectorlink::PortRow();
    case Program::BoardLine:
      return boardline::PortRow();
    case Program::TagReader:
      return tagreader::PortRow();
    case Program::RangeFinder:
      return rangefinder::PortRow();
    case Program::MeterLine:
      return meterline::PortRow();
    case Program::ShadeLine:
      return shadeline::PortRow();
    // Listed by name instead of under a default, so that a compiler checking switches still
    // reports an enumerator without a case.
    case Program::GatewayLink:
    case Program::LampBridge:
      break;
  }
  // For GatewayLink the message reads "gatewaylink has no device port and so no port row".
  rt::ProgrammingError(std::string(NameOf(program)) + " has no device port and so no port row");
}

void Install(Program program) {
  hostlink::InstallProfile(HostRowOf(program));
  // The test must exclude the same two programs as PortRowOf, which would otherwise end the run.
  // For those two, no port call is made here.
  if (program != Program::GatewayLink && program != Program::LampBridge) ports::InstallPortProfile(PortRowOf(program));
}

}  // namespace programrows
