// Logging of the C drivers: log packets to the host, hex dumps in debug
// mode, error packets and the system log for failures that cannot reach the
// host. Texts go out with the active profile's tag in front (for some
// drivers only those of LogDebug: DriverProfile::logTag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Levels carried in the log packet.
inline constexpr int kLogInfo = 2;
inline constexpr int kLogNote = 3;
inline constexpr int kLogError = 4;

// One log packet to the host; a text longer than the profile's limit is not
// sent at all.
void LogMessage(std::string_view text, int level);
// A log packet at level 4 while PCT.debugMode is set, always with the tag;
// nothing otherwise.
void LogDebug(std::string_view text);
// While PCT.debugMode is set, the bytes as hex text at level 4 (see
// HexDumpText); more bytes than the profile allows log "HexDump length
// error" instead.
void HexDump(std::span<const std::uint8_t> bytes);
void HexDump(const std::uint8_t* bytes, std::size_t count);
// The 16-byte error packet with `code` in byte 7.
void SendCtlError(std::uint8_t code);

// The text in the system log at `priority`; used for host-link failures.
void LogToSystem(int priority, const char* text);
