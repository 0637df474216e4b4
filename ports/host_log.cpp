#include "ports/host_log.h"

#include <string>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace ports {

void LogToHost(const std::string& text, int level) {
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendLog(text, level);
}

void LogToHostNow(const std::string& text, int level) {
  LogToHost(text, level);
  QuillardSupport::PollHost(3);
}

void EndOnPortError(const std::string& device, const std::string& message, int code) {
  LogToHostNow("system error from " + device + " port: " + message + " " + std::to_string(code), 4);
  Globals::DoQuit = true;
}

bool DebugMode() {
  return hostlink::ActiveProfile().debugFlagInCommandSupport ? CommandSupportModule::DebugMode : Globals::DebugMode;
}

void LogFlushed(FlushReport report, const std::string& discarded, EmptyFlush empty) {
  if (!DebugMode() || report == FlushReport::Nothing) return;
  if (discarded.empty() && empty == EmptyFlush::SaysEmpty) {
    LogToHost("port flush empty", 4);
  } else if (report == FlushReport::Bytes) {
    LogToHost("port flush reads (" + rt::ReplaceAll(discarded, "\r", "/13") + ")", 4);
  } else {
    LogToHost("port flush reads " + std::to_string(discarded.size()) + " bytes.", 4);
  }
}

}  // namespace ports
