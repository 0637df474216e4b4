#include "tests/program_rows/program_rows.h"

#include <optional>
#include <string>

#include "drivers/boardline/rows.h"
#include "drivers/detectorlink/rows.h"
#include "drivers/gatewaylink/host_row.h"
#include "drivers/lampbridge/host_row.h"
#include "drivers/meterline/rows.h"
#include "drivers/shadeline/rows.h"
#include "drivers/tagreader/rows.h"
#include "drivers/thermoline/rows.h"
#include "runtime/programming_error.h"

namespace programrows {
namespace {

// --- stand-ins for the drivers not built yet -----------------------------

hostlink::HostLinkProfile LineHostRow(const char* program, const char* tag, std::optional<std::string> connecting,
                                      const char* malformed, const std::string& pnx_name) {
  hostlink::HostLinkProfile p;
  p.program = program;
  p.greetingTag = tag;
  p.connectingLine = std::move(connecting);
  p.malformedLine = malformed;
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The " + pnx_name + " pnx has been asked to quit. (1)";
  p.quitLineP = "The " + pnx_name + " pnx has been asked to quit. (2)";
  return p;
}

hostlink::HostLinkProfile RangeFinderHost() {
  auto p = LineHostRow("rangefinder", "MaxSonar:", "MaxSonar PNX connecting...",
                       "MaxSonar: Received malformed packet from host", "MaxSonar");
  p.keyValueFraming = hostlink::KeyValueFraming::None;
  p.logsIncompleteKeyValue = false;
  p.printsPipeError = false;
  p.quitLineQ = "The MaxSonar pnx has been asked to quit. (command quit)";
  p.quitLineP = "The MaxSonar pnx has been asked to quit. (command ping)";
  p.debugFlagInCommandSupport = true;
  p.debugOnLine = "MaxSonar debug mode now ON";
  p.debugOffLine = "MaxSonar debug mode now OFF";
  p.rawData = hostlink::RawDataHandling::Ignore;
  p.dialect.writesMeasurementTail = false;
  return p;
}

ports::PortProfile StandardPort(const char* program, const std::string& name) {
  ports::PortProfile p;
  p.program = program;
  p.serial.failurePrefix = name + ": ";
  p.network.name = name;
  p.network.connectionEventLine = name + " Device connection event. ";
  return p;
}

ports::PortProfile SlowStartingPort(const char* program, const std::string& name) {
  auto p = StandardPort(program, name);
  p.network.openWaitTicks = 5400;
  p.network.dropsLongFirstChunk = true;
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  return p;
}

ports::PortProfile RangeFinderPort() {
  auto p = SlowStartingPort("rangefinder", "MaxSonar");
  p.serial.assertsDtr = false;
  p.network.logsAddressLines = true;
  p.network.connectionEventLine = "MaxSonar IP Device connection event. ";
  return p;
}

// Each row made once, on first use, and kept for the process.
template <auto Make>
const auto& Kept() {
  static const auto row = Make();
  return row;
}

}  // namespace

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
      return Kept<RangeFinderHost>();
    case Program::MeterLine:
      return meterline::HostRow();
    case Program::ShadeLine:
      return shadeline::HostRow();
  }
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
      return Kept<RangeFinderPort>();
    case Program::MeterLine:
      return meterline::PortRow();
    case Program::ShadeLine:
      return shadeline::PortRow();
    case Program::GatewayLink:
    case Program::LampBridge:
      break;
  }
  rt::ProgrammingError(std::string(NameOf(program)) + " has no device port and so no port row");
}

void Install(Program program) {
  hostlink::InstallProfile(HostRowOf(program));
  if (program != Program::GatewayLink && program != Program::LampBridge) ports::InstallPortProfile(PortRowOf(program));
}

}  // namespace programrows
