/*
 * Encodes the packets a host sends and cuts the bytes a driver sends back into decoded packets. On
 * the receiving side, CPacketStream passes the fake host's buffer to CutCPackets, removes the
 * bytes used and appends the results to a growing list. Waits search that list and mark what they
 * return, while the list itself keeps everything for the transcript. A framing error is final:
 * later bytes are no longer decoded.
 */
#include "tests/support/c_host_packets.h"

#include <algorithm>

#include "tests/support/host_packets.h"

namespace testsupport {
namespace {

constexpr size_t kHeaderSize = 2;
constexpr size_t kDataHeaderSize = 10;
constexpr size_t kHostPacketSize = 16;

CPacket Decode(std::string_view raw) {
  CPacket packet;
  packet.kind = raw[0];
  packet.raw = std::string(raw);
  if (packet.kind == 'L' && raw.size() > kHeaderSize) {
    packet.level = static_cast<unsigned char>(raw[2]);
    packet.text = std::string(raw.substr(3));
  } else if (packet.kind == 'D' && raw.size() >= kDataHeaderSize) {
    // The cast keeps counts above 127 from turning negative where char is signed. In a 13-byte
    // packet with 3 in byte 9, the data is bytes 10 to 12; a count of 5 there would still give
    // those three, as substr stops at the end.
    const size_t count = static_cast<unsigned char>(raw[9]);
    packet.data = std::string(raw.substr(kDataHeaderSize, count));
  }
  return packet;
}

}  // namespace

int CPacket::Byte(size_t index) const {
  return index < raw.size() ? static_cast<unsigned char>(raw[index]) : -1;
}

CPacketCut CutCPackets(std::string_view bytes) {
  CPacketCut cut;
  // The subtraction cannot wrap, because `used` grows only by lengths already found to fit.
  while (bytes.size() - cut.used >= kHeaderSize) {
    const std::string_view rest = bytes.substr(cut.used);
    const size_t length = static_cast<unsigned char>(rest[1]);
    // The length counts the two header bytes as well, so 0 or 1 is impossible, and 0 would keep
    // the loop on the same spot for ever.
    if (length < kHeaderSize) {
      cut.error = "length byte " + std::to_string(length) + " cannot frame a packet";
      break;
    }
    if (rest.size() < length) break;
    cut.packets.push_back(Decode(rest.substr(0, length)));
    cut.used += length;
  }
  return cut;
}

std::string DescribeC(const CPacket& packet) {
  if (packet.IsLog()) return "log(" + std::to_string(packet.level) + "): " + Printable(packet.text);
  if (packet.IsData()) {
    return "D[" + std::to_string(packet.data.size()) + "]: " + Printable(packet.data);
  }
  return std::string(1, packet.kind) + " packet: " + Printable(packet.raw);
}

std::string EncodeCHostPacket(const CHostFields& fields, char header) {
  std::string packet;
  packet += header;
  packet += static_cast<char>(kHostPacketSize);
  packet += fields.version;
  packet += static_cast<char>(fields.transaction);
  packet += fields.interfaceType;
  packet += fields.unitClass;
  packet += static_cast<char>(fields.flags);
  packet += static_cast<char>(fields.code);
  packet += static_cast<char>(fields.command);
  packet += static_cast<char>(fields.house);
  packet += static_cast<char>(fields.unit);
  packet += static_cast<char>(fields.level);
  packet += static_cast<char>(fields.param1);
  packet += static_cast<char>(fields.param2);
  // The fields fill bytes 0 to 13, so this adds one blank at byte 14 before the carriage return at
  // byte 15.
  packet.resize(kHostPacketSize - 1, ' ');
  packet += '\r';
  return packet;
}

std::string EncodeCReport(const CHostFields& fields, std::string_view trailer, char header) {
  // Keeps the first 14 bytes. The trailer needs two bytes, or the packet ends up shorter than the
  // 16 its length byte states.
  return EncodeCHostPacket(fields, header).substr(0, kHostPacketSize - 2) + std::string(trailer.substr(0, 2));
}

std::string EncodeCCcm(char letter, std::string_view body) {
  CHostFields fields;
  fields.flags = 0x40;
  // Bytes 0 to 7 are kept, which includes the flags in byte 6; the letter then takes the place of
  // the command in byte 8.
  std::string packet = EncodeCHostPacket(fields).substr(0, 8);
  packet += letter;
  packet += body;
  if (packet.size() < kHostPacketSize - 1) packet.resize(kHostPacketSize - 1, ' ');
  packet += '\r';
  // Rewritten because a long body outgrows the 16 set by the encoder. An empty body gives 9 bytes,
  // padded to 15, and 16 with the carriage return.
  packet[1] = static_cast<char>(packet.size());
  return packet;
}

std::string EncodeCRawData(std::string_view bytes) {
  // For n bytes the packet is n + 11 long, and at least 16, so the single length byte can hold it
  // up to n = 244.
  return EncodeCCcm('X', static_cast<char>(bytes.size()) + std::string(bytes));
}

std::string EncodeCRaw(std::uint8_t length, std::string_view bytes) {
  std::string packet = "X";
  packet += static_cast<char>(length);
  packet += bytes;
  return packet;
}

const std::vector<CPacket>& CPacketStream::Pump() {
  host_.Pump();
  DecodeReceived();
  return packets_;
}

void CPacketStream::DecodeReceived() {
  if (!error_.empty()) return;
  CPacketCut cut = CutCPackets(host_.Received());
  // An incomplete packet stays in the host's buffer and is cut once the rest has come.
  host_.Consume(cut.used);
  for (CPacket& packet : cut.packets) {
    packets_.push_back(std::move(packet));
    // `taken_` runs parallel to `packets_`, so both must grow together.
    taken_.push_back(false);
  }
  error_ = cut.error;
}

std::optional<CPacket> CPacketStream::TakeFirst(const std::function<bool(const CPacket&)>& match) {
  for (size_t i = 0; i < packets_.size(); ++i) {
    // Packets that do not match stay available, so waits may ask for them in another order than
    // they arrived.
    if (!taken_[i] && match(packets_[i])) {
      taken_[i] = true;
      return packets_[i];
    }
  }
  return std::nullopt;
}

std::optional<CPacket> CPacketStream::WaitFor(const std::function<bool(const CPacket&)>& match,
                                              std::chrono::milliseconds timeout) {
  std::optional<CPacket> found;
  host_.WaitUntil(
      [&] {
        DecodeReceived();
        // The list is searched before the give-up test, so a packet that came just before the link
        // closed or broke is still found.
        found = TakeFirst(match);
        if (found) return true;
        // Nothing more can come: the driver is gone and all is decoded.
        return !error_.empty() || (host_.PeerClosed() && host_.Received().empty());
      },
      timeout);
  return found;
}

std::optional<CPacket> CPacketStream::WaitForLog(std::string_view text,
                                                 std::chrono::milliseconds timeout) {
  return WaitFor([&](const CPacket& packet) { return packet.IsLog() && packet.text == text; },
                 timeout);
}

std::optional<CPacket> CPacketStream::WaitForData(std::chrono::milliseconds timeout) {
  return WaitFor([](const CPacket& packet) { return packet.IsData(); }, timeout);
}

std::string CPacketStream::Transcript() const {
  std::string transcript;
  for (const CPacket& packet : packets_) transcript += DescribeC(packet) + "\n";
  if (!error_.empty()) transcript += "stream broken: " + error_ + "\n";
  return transcript;
}

}  // namespace testsupport
