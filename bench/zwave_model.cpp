/*
 * Plays a controller at the far end of the driver's serial line, gathering bytes into frames and
 * answering each whole frame. The only state is the frame begun so far; a reply depends on its
 * frame alone, so the same request gets the same answer. Replies to several frames in one call are
 * joined in order. Model and junk build their frames with the same helper, which keeps length and
 * checksum consistent.
 */
#include "bench/zwave_model.h"

#include <vector>

namespace bench {
namespace {

constexpr char kSof = 0x01;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

// The length counts the body and the checksum, and the checksum is 0xFF XORed with the length and
// each body byte. Body 01 05 gives length 03 and checksum F8, so 01 03 01 05 F8. A body can have
// at most 254 bytes, or the length no longer fits its byte.
std::string Frame(const std::string& body) {
  std::string frame = {kSof, static_cast<char>(body.size() + 1)};
  frame += body;
  std::uint8_t sum = 0xFF;
  for (size_t i = 1; i < frame.size(); ++i) sum ^= static_cast<std::uint8_t>(frame[i]);
  return frame + static_cast<char>(sum);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

class ZWaveModel : public DeviceModel {
 public:
  std::string OnBytes(std::string_view fromDriver) override {
    std::string replies;
    for (const char c : fromDriver) {
      if (partial_.empty()) {
        // Between frames everything but a SOF is dropped, so the driver's own acknowledgements get
        // no reply.
        if (c == kSof) partial_ += c;
        continue;
      }
      partial_ += c;
      // SOF and the length byte come on top of the length: 3 means 5 bytes in all. The unsigned
      // cast keeps lengths from 0x80 up from turning negative.
      if (partial_.size() < 2 || partial_.size() < static_cast<std::uint8_t>(partial_[1]) + 2u) continue;
      replies += Answer(partial_);
      partial_.clear();
    }
    return replies;
  }

 private:
  // Includes the checksum byte itself, which cancels the XOR of the bytes before it to 0.
  static bool GoodChecksum(const std::string& frame) {
    std::uint8_t check = 0xFF;
    for (size_t i = 1; i < frame.size(); ++i) check ^= static_cast<std::uint8_t>(frame[i]);
    return check == 0;
  }

  static std::string Answer(const std::string& frame) {
    // A frame it cannot read is refused, and nothing else happens: the
    // driver's ping relies on that.
    if (!GoodChecksum(frame)) return std::string(1, kNak);
    // A frame too short to name a function counts as 0 and gets a bare ACK.
    const int function = frame.size() > 3 ? static_cast<std::uint8_t>(frame[3]) : 0;
    std::string reply(1, kAck);
    switch (function) {
      case 0x02: {
        std::string body = Bytes({0x01, 0x02, 0x05, 0x00, 29});
        std::string map(29, '\0');
        map[0] = 0x01;                                         // node 1
        // Node n is bit (n - 1) % 8 of byte (n - 1) / 8. Node 8 is bit 7 of byte 0, which becomes
        // 0x81 together with node 1.
        map[(kZWaveDimmer - 1) / 8] |= static_cast<char>(1 << ((kZWaveDimmer - 1) % 8));
        return reply + Frame(body + map + Bytes({0x03, 0x01}));
      }
      case 0x05: return reply + Frame(Bytes({0x01, 0x05}));
      case 0x20: return reply + Frame(Bytes({0x01, 0x20, 0xC0, 0xFF, 0xEE, 0x01, 0x01}));
      case 0x41: {
        const int node = frame.size() > 4 ? static_cast<std::uint8_t>(frame[4]) : 0;
        if (node == 1) return reply + Frame(Bytes({0x01, 0x41, 0xD3, 0x1C, 0x00, 0x02, 0x02, 0x01}));
        if (node == kZWaveDimmer) return reply + Frame(Bytes({0x01, 0x41, 0xD3, 0x1C, 0x00, 0x04, 0x11, 0x01}));
        return reply + Frame(Bytes({0x01, 0x41, 0, 0, 0, 0, 0, 0}));
      }
      case 0x13: {
        // SOF LEN 00 13 node length command... options callback checksum.
        // The ACK, the response that accepts the request and the node's
        // transmission callback go out in one write, as from a controller
        // whose node answers at once.
        reply += Frame(Bytes({0x01, 0x13, 0x01}));
        if (frame.size() < 7) return reply;
        // A command of 3 bytes fills indexes 6 to 8, which puts the options at 9 and the callback
        // id at 10. The check below wants a byte after the id, so that the checksum is not read as
        // one.
        const size_t optionsAt = 6 + static_cast<std::uint8_t>(frame[5]);
        if (optionsAt + 2 >= frame.size()) return reply;
        // Callback id 0 asks for no callback.
        const auto callbackId = static_cast<std::uint8_t>(frame[optionsAt + 1]);
        if (callbackId == 0) return reply;
        // Only the dimmer is there to acknowledge the transmission.
        const int status = static_cast<std::uint8_t>(frame[4]) == kZWaveDimmer ? 0x00 : 0x01;
        return reply + Frame(Bytes({0x00, 0x13, callbackId, status}));
      }
      default: return reply;
    }
  }

  std::string partial_;
};

}  // namespace

std::string ZWaveFrame(std::initializer_list<std::uint8_t> body) {
  std::string bytes;
  for (const std::uint8_t b : body) bytes += static_cast<char>(b);
  return Frame(bytes);
}

std::unique_ptr<DeviceModel> MakeZWaveModel() { return std::make_unique<ZWaveModel>(); }

std::string ZWaveJunk(Rng& rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: {
      std::string bad = ZWaveFrame({0x00, 0x04, 0x00, 0x05, 0x03, 0x20, 0x03, 0x11});
      // Flipping one bit of the checksum spoils an otherwise well-formed frame.
      bad.back() = static_cast<char>(bad.back() ^ 0x01);
      return bad;
    }
    // The explicit size keeps the zero byte, which would otherwise end the string.
    case 1: return std::string("\x01\x00", 2);
    case 2: return Bytes({0x01, 0xFF});
    default: return Bytes({0x18});
  }
}

}  // namespace bench
