/*
 * Builds random junk packets in the host's format, for sending to a driver. The two public
 * functions choose the builder by format: KeyValueJunk for key/value packets and CJunk for the
 * other format. Randomness comes from the caller's generator, so the same generator state gives
 * the same packet.
 */
#include "soak/hostile_host.h"

#include "tests/support/host_packets.h"

namespace soak {
namespace {

std::string RandomBytes(bench::Rng& rng, size_t count) {
  std::uniform_int_distribution<int> any(0, 255);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(any(rng));
  return bytes;
}

// Both ends are included and low must not exceed high, so index ranges below stop at the array
// size less one.
size_t Between(bench::Rng& rng, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(rng);
}

std::string KeyValueJunk(HostJunk kind, size_t valueBytes, bench::Rng& rng) {
  static const char* const kCommands[] = {"SetValue", "ON", "OFF", "Qery", "JSON", "NewU", "zz"};
  static const char* const kAddresses[] = {"HEAT", "FAN", "temp", "1", "S1", "4.mode", ""};
  const std::string value = RandomBytes(rng, valueBytes);
  if (kind == HostJunk::Short) {
    // A key/value packet whose last entry is cut off by its length.
    std::string packet = testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", value}});
    // Cuts at least one byte and keeps at least four, so the header bytes written next exist. They
    // hold the new length, low byte first (20 gives 0x14, 0x00), so the length agrees with the cut
    // packet.
    const size_t keep = Between(rng, 4, packet.size() - 1);
    packet.resize(keep);
    packet[1] = static_cast<char>(keep & 0xFF);
    packet[2] = static_cast<char>(keep >> 8);
    return packet;
  }
  // These packet ids stay below the 1000000 where the gatewaylink soak numbers its valid commands,
  // so it can pass over acknowledgements of junk.
  return testsupport::EncodeKeyValue({{"mcmd", kCommands[Between(rng, 0, 6)]},
                                      {"addr", kAddresses[Between(rng, 0, 6)]},
                                      {"Valu", value},
                                      {"PkID", std::to_string(Between(rng, 100000, 200000))}});
}

std::string CJunk(HostJunk kind, bench::Rng& rng) {
  static const char kHeaders[] = "XZBL?a";
  // The length must be at least 2 for the two writes below, and at most 255 because byte 1 has to
  // hold it.
  const size_t length = kind == HostJunk::Short       ? Between(rng, 2, 8)
                        : kind == HostJunk::Oversized ? 255
                                                      : 16;
  std::string packet = RandomBytes(rng, length);
  packet[0] = kHeaders[Between(rng, 0, 5)];
  packet[1] = static_cast<char>(length);
  // Never a command for the driver itself (flag 0x40 of byte 6).
  if (packet.size() > 6) packet[6] = static_cast<char>(packet[6] & ~0x40);
  return packet;
}

}  // namespace

std::string MakeHostJunk(bench::HostFormat format, HostJunk kind, bench::Rng& rng) {
  if (format != bench::HostFormat::KeyValue) return CJunk(kind, rng);
  const size_t valueBytes = kind == HostJunk::Oversized ? Between(rng, kOversizedLeast, kOversizedMost)
                                                        : Between(rng, 0, 40);
  return KeyValueJunk(kind, valueBytes, rng);
}

std::string MakeOversizedHostJunk(bench::HostFormat format, size_t valueBytes, bench::Rng& rng) {
  // valueBytes plays no part here: an oversized packet of this format is 255 bytes long.
  if (format != bench::HostFormat::KeyValue) return CJunk(HostJunk::Oversized, rng);
  return KeyValueJunk(HostJunk::Oversized, valueBytes, rng);
}

}  // namespace soak
