/*
 * Words device failures and debug-mode flush results as level-4 host lines; only a failure stops
 * the driver.
 */
#include "ports/host_log.h"

#include <string>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace ports {

void EndOnPortError(const std::string& device, const std::string& message, int code) {
  // An empty message leaves two spaces before the code.
  QuillardSupport::LogToHostNow("system error from " + device + " port: " + message + " " + std::to_string(code), 4);
  Globals::DoQuit = true;
}

void LogFlushed(FlushReport report, const std::string& discarded, EmptyFlush empty) {
  if (!Globals::DebugMode || report == FlushReport::Nothing) return;
  // Under CountsZero an empty flush falls through, giving "reads ()" or "reads 0 bytes."
  if (discarded.empty() && empty == EmptyFlush::SaysEmpty) {
    QuillardSupport::LogToHost("port flush empty", 4);
  } else if (report == FlushReport::Bytes) {
    // Only carriage returns are spelled out: "A\rB" logs as "A/13B".
    QuillardSupport::LogToHost("port flush reads (" + rt::ReplaceAll(discarded, "\r", "/13") + ")", 4);
  } else {
    QuillardSupport::LogToHost("port flush reads " + std::to_string(discarded.size()) + " bytes.", 4);
  }
}

}  // namespace ports
