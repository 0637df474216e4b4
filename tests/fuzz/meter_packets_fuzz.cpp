// Feeds arbitrary bytes from a multimeter through the packet cutter, in reads
// whose sizes the input chooses, and decodes every packet cut.
//
// The cutter must never hold two packets' worth of bytes or more between
// reads, every packet must be 9 bytes, a packet cut while checking must
// carry a valid check byte, a known mode and annunciators that agree, and
// its value text must hold four digit characters plus a sign and at most
// three points.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drivers/meterline/display_packet.h"
#include "drivers/meterline/display_reports.h"
#include "drivers/meterline/packet_cutter.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, the rest is the stream.
  const std::size_t read = 1 + data[0] % 32;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  meterline::MeterPacketCutter cutter;
  meterline::DisplayReports reports;
  for (std::size_t at = 0; at < stream.size(); at += read) {
    const bool checking = cutter.Checking();
    const auto cut = cutter.Add(stream.substr(at, read));
    bool switched = false;
    for (const auto event : cut.events)
      switched = switched || event != meterline::MeterPacketCutter::Event::LostBoundary;
    Require(cutter.PendingBytes() < 2 * meterline::kDisplayPacketBytes);
    for (const auto& packet : cut.packets) {
      Require(packet.size() == meterline::kDisplayPacketBytes);
      if (checking && !switched) Require(meterline::LooksLikeMeterPacket(packet));
      const std::string text = meterline::ValueText(packet);
      Require(text.size() >= 4 && text.size() <= 8);
      Require(reports.Due(packet, 0.5).size() <= 2);
    }
  }
  return 0;
}
