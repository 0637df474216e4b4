// Feeds arbitrary bytes, cut into arbitrary reads, to the range finder's
// frame cutter and every reading it finds to the most-frequent-value filter.
//
// No byte may be lost or invented: the readings' frames, the dropped bytes
// and the bytes still waiting make up the input exactly, in order. A reading
// is a range of 0 to 999 from a frame of "R", three digits and a carriage
// return; fewer than five bytes ever wait; a report is a range that was read.
//
// Input: byte 0 is the read size (0 for the whole input at once), byte 1
// the filter's window, byte 2 its threshold; the rest is the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "drivers/rangefinder/mode_filter.h"
#include "drivers/rangefinder/range_frames.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string FrameOf(int range) {
  char frame[8];
  std::snprintf(frame, sizeof frame, "R%03d\r", range);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t read_size = data[0];
  rangefinder::ModeFilter filter(rangefinder::FilterSettings{data[1], data[2]});
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

  rangefinder::RangeFrameCutter cutter;
  std::string rebuilt;
  std::set<int> read;
  for (size_t at = 0; at < input.size();) {
    const size_t n = read_size == 0 ? input.size() : std::min(read_size, input.size() - at);
    for (const auto& event : cutter.Add(input.substr(at, n))) {
      if (event.kind == rangefinder::FrameEvent::Kind::Reading) {
        Require(event.range >= 0 && event.range <= 999);
        Require(event.bytes.empty());
        // Either letter case opens a frame; the rebuilt stream takes the
        // case from the input.
        std::string frame = FrameOf(event.range);
        frame[0] = input[rebuilt.size()];
        rebuilt += frame;
        read.insert(event.range);
        if (const auto report = filter.Add(event.range)) Require(read.count(*report) == 1);
      } else {
        Require(!event.bytes.empty());
        rebuilt += event.bytes;
      }
    }
    Require(cutter.Pending() < rangefinder::RangeFrameCutter::kFourDigitFrameBytes);
    at += n;
  }
  Require(rebuilt.size() + cutter.Pending() == input.size());
  Require(input.substr(0, rebuilt.size()) == rebuilt);
  return 0;
}
