// Feeds arbitrary bytes to the X10 powerline interface's and the I/O
// device's parsers, cut into arbitrary reads, and arbitrary host packets to
// the command builders of both drivers.
//
// Every report must be whole and carry only digits the host understands;
// the parsers' buffers must stay within their bounds; a command for a device
// must be exactly one line (or one five-byte command of at most fifteen
// steps), never more.
//
// Input: byte 0 picks the target (low two bits) and the read size (the rest:
// 0 for the whole input at once); the rest is the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/ioline/barix_commands.h"
#include "cdrivers/ioline/barix_receiver.h"
#include "cdrivers/x10line/vosket_command.h"
#include "cdrivers/x10line/vosket_receiver.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsHostDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void PowerlineReports(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  cVosketReceiver receiver;
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t count = std::min(chunk, size - at);
    for (const VosketEvent& event : receiver.VosketInputService(data + at, count)) {
      Require(receiver.AddressCount() <= cVosketReceiver::kMaxAddresses);
      if (event.kind != VosketEvent::Kind::kReport) continue;
      const std::string& report = event.bytes;
      Require(report.size() == 16 && report[0] == 'X' && report[1] == 16 && report[15] == '\r');
      Require(IsHostDigit(report[8]) && IsHostDigit(report[9]));
    }
  }
}

void IoReports(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  cBarixReceiver receiver;
  for (std::size_t at = 0; at < size; at += chunk) {
    std::vector<BarixEvent> events;
    const int result = receiver.BAReInputService(data + at, std::min(chunk, size - at), events);
    Require(result == 0 || result == kBarixProtocolBreak);
    Require(receiver.Pending() < cBarixReceiver::kLineMax);
    for (const BarixEvent& event : events) {
      if (event.kind != BarixEvent::Kind::kReport) continue;
      const std::string& report = event.bytes;
      Require(report.size() >= 15 && static_cast<unsigned char>(report[1]) == report.size());
      Require(std::all_of(report.begin() + 9, report.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }));
      Require(static_cast<std::size_t>(report[14]) == report.size() - 15);
    }
  }
}

HostPacket PacketOf(const std::uint8_t* data, std::size_t size) {
  HostPacket packet;
  packet.length = std::min(size, packet.bytes.size());
  std::copy(data, data + packet.length, packet.bytes.begin());
  return packet;
}

void DeviceCommands(const std::uint8_t* data, std::size_t size) {
  const HostPacket packet = PacketOf(data, size);
  const VosketSendPlan plan = PlanVosketSend(packet);
  Require((plan.refusal != 0) == plan.commands.empty());
  for (const VosketCommand& command : plan.commands) {
    Require(command.bytes[0] == 'c' && command.bytes[4] >= 0x40 && command.bytes[4] <= 0x40 + kVosketMaxSteps);
    Require(command.responseBytes == kVosketEchoPerCommand * (command.bytes[4] - 0x40) ||
            command.responseBytes == kVosketEchoPerCommand);
  }

  const BarixLine line = BuildBarixLine(packet);
  Require((line.refusal != nullptr) == line.line.empty());
  if (!line.line.empty()) {
    const std::string_view text = line.line;
    Require(text.find('\r') == text.size() - 1 && text.find('\n') == std::string_view::npos);
    const auto commas = std::count(text.begin(), text.end(), ',');
    Require(text.starts_with("setio,") ? commas == 2 : (text.starts_with("getio,") && commas == 1));
  }
  const std::string raw = RawBarixLine(packet);
  Require(!raw.empty() && raw.back() == '\r' && raw.size() <= 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned target = data[0] & 0x03;
  const std::size_t chunk = (data[0] >> 2) == 0 ? size : (data[0] >> 2);
  ++data;
  --size;
  switch (target) {
    case 0: PowerlineReports(data, size, chunk); break;
    case 1: IoReports(data, size, chunk); break;
    default: DeviceCommands(data, size); break;
  }
  return 0;
}
