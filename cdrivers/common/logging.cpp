/*
 * Turns texts, byte dumps and error codes into packets for the host, shaped by the active profile.
 * HexDump goes out through LogMessage and so shares its tag rule and text limit; LogToSystem alone
 * does not use the host link.
 */
#include "cdrivers/common/logging.h"

#include <sys/time.h>
#include <syslog.h>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/port_control.h"

namespace {

void SendLog(std::string_view tag, std::string_view text, int level) {
  const auto packet = BuildLogPacket(tag, text, level, ActiveProfile().logTextLimit);
  // A text that fits the limit is still dropped, without notice, when tag and text push the packet
  // past 255 bytes.
  if (!packet) return;
  WriteToHost(packet->data(), packet->size());
}

}  // namespace

void LogMessage(std::string_view text, int level) {
  const DriverProfile& profile = ActiveProfile();
  SendLog(profile.logTag == LogTag::kEveryLog ? profile.tag : "", text, level);
}

void LogDebug(std::string_view text) {
  // Bypasses LogMessage, which would leave the tag out for profiles that do not tag every log.
  if (PCT.debugMode == 1) SendLog(ActiveProfile().tag, text, kLogError);
}

void HexDump(std::span<const std::uint8_t> bytes) {
  if (PCT.debugMode != 1) return;
  const DriverProfile& profile = ActiveProfile();
  if (bytes.size() > profile.hexDumpLimit) {
    LogMessage("HexDump length error", kLogError);
    return;
  }
  gettimeofday(&tStamp, nullptr);
  // Microseconds within the second become 0 to 999: 250400 gives 250.
  const int milliseconds = static_cast<int>(tStamp.tv_usec / 1000);
  LogMessage(HexDumpText(bytes, milliseconds, debugVal, profile.hexDumpStampsDebugVal), kLogError);
}

void HexDump(const std::uint8_t* bytes, std::size_t count) {
  HexDump(std::span<const std::uint8_t>(bytes, count));
}

void SendCtlError(std::uint8_t code) {
  const auto packet = BuildErrorPacket(code);
  WriteToHost(packet.data(), packet.size());
}

void LogToSystem(int priority, const char* text) {
  const char* ident = ActiveProfile().systemLogIdent;
  openlog(ident != nullptr ? ident : "pnx", LOG_PID | LOG_CONS | LOG_PERROR, LOG_USER);
  // The fixed format keeps percent signs in `text` from being read as conversions.
  syslog(priority, "%s", text);
  closelog();
}
