// Lines from the Barix I/O device to "B" reports for the host.
//
// The device reports an input or output as "state,<number>,<value>" (the
// answer to getio) or "statechange,<number>,<value>" (a change it noticed by
// itself), each ended by a carriage return; "cmderr" answers a command it
// did not take. The value is digits, with a leading minus for a reading
// below zero. A report carries "S" or "C", the I/O number as five digits
// and the value with its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BarixEvent {
  enum class Kind { kReport, kLog, kDebug };
  Kind kind = Kind::kLog;
  // A report: the packet's bytes; a log line: its text.
  std::string bytes;
  int level = 0;

  bool operator==(const BarixEvent&) const = default;
};

// The result of a read that broke the protocol: the rest of the read is
// dropped and the line starts afresh.
inline constexpr int kBarixProtocolBreak = 7;

// The report for one I/O: "B", length, "a", "0", "B", "A", 0x80, "0", kind
// ("S" or "C"), the number right-aligned in five digits (its last five when
// longer), the value's length as a number, the value.
std::string BuildBarixReport(char kind, std::string_view ioNumber, std::string_view value);

class cBarixReceiver {
 public:
  // A line holds at most 29 characters before its carriage return.
  static constexpr std::size_t kLineMax = 30;

  // Takes the bytes of one read; answers 0, or kBarixProtocolBreak when the
  // line broke the protocol (the bytes after it are dropped, the line
  // buffer is empty again).
  int BAReInputService(const std::uint8_t* bytes, std::size_t count, std::vector<BarixEvent>& events);
  // Drops a line not yet ended (a quiet second, a protocol break).
  void Discard() { lineCount_ = 0; }
  std::size_t Pending() const { return lineCount_; }

 private:
  int parseBarix(std::string_view line, std::vector<BarixEvent>& events);

  std::array<char, kLineMax> line_{};
  std::size_t lineCount_ = 0;
};
