// The access point's byte stream, cut into reads at the positions the first
// bytes choose, through the frame cutter and the decoder: no crash, no
// undefined behaviour, the bytes held stay bounded, and every report names a
// twelve-digit unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/detectorlink/frame_cutter.h"
#include "drivers/detectorlink/frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = data[0] % 32 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  detectorlink::FrameCutter cutter;
  detectorlink::FrameDecoder decoder;
  constexpr std::size_t kLongestFrame = detectorlink::FrameCutter::kHeaderBytes + 255 + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    cutter.Add(bytes.substr(at, chunk));
    while (auto piece = cutter.Next()) {
      if (piece->kind != detectorlink::FrameCutter::Piece::Kind::Frame) continue;
      // A frame ends exactly where its length byte says.
      const auto& frame = piece->bytes;
      if (frame.size() != detectorlink::FrameCutter::kHeaderBytes + static_cast<unsigned char>(frame[4]) + 1 ||
          frame.back() != '\x5C') {
        std::abort();
      }
      const auto outcome = decoder.Decode(piece->bytes);
      if (outcome.report && outcome.report->addr.size() != 12) std::abort();
    }
    if (cutter.PendingBytes() > detectorlink::FrameCutter::kMaxPendingBytes + kLongestFrame) std::abort();
  }
  return 0;
}
