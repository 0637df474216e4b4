// Feeds arbitrary device bytes to the thermostat driver object, cut into
// reads at the bytes 0xFF, as the device port hands them over: each read is
// framed into lines and every line becomes a report or a log line for the
// host. Every line must split into a name and a value that hold no carriage
// return (a stray line feed is the device's text) and no "=" in the value,
// and the framer may hold no more than the longest line.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/globals.h"
#include "drivers/thermoline/rows.h"
#include "drivers/thermoline/thermostat_lines.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/line_reader.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool HoldsLineEnd(std::string_view text) { return text.find('\r') != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hostlink::InstallProfile(thermoline::HostRow());
  // Log lines go to standard output while no host is connected.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Packets for the host queue up on a socket that never connects; a new
  // one and a new driver object for every input keep runs apart.
  QuillardSupport::QuillardSocket = std::make_unique<cQuillardDeviceSocket>();
  Globals::gDIYTherm = std::make_unique<cDIYThermostat>();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  rt::LineReader framer(rt::kCarriageReturnLines);
  size_t start = 0;
  while (start <= input.size()) {
    const size_t cut = input.find('\xff', start);
    const std::string_view chunk =
        input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    Globals::gDIYTherm->PortDataAvailable(std::string(chunk));
    // The same read through a framer of the same rules: what the driver
    // object acted on, line by line.
    for (const auto& line : framer.Add(chunk)) {
      const thermoline::NameValue split = thermoline::SplitNameValue(line);
      Require(!HoldsLineEnd(split.name) && !HoldsLineEnd(split.value));
      Require(split.value.find('=') == std::string::npos);
    }
    Require(framer.Pending().size() <= rt::kCarriageReturnLines.longestLine);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  Require(!Globals::gDIYTherm->PopCommandFromBuffer().has_value());
  Globals::gDIYTherm.reset();
  QuillardSupport::QuillardSocket.reset();
  return 0;
}
