#include "drivers/rangefinder/range_frames.h"

namespace rangefinder {
namespace {

bool IsFrameStart(char c) { return c == 'R' || c == 'r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the next frame start at or after `from`, or the end.
size_t NextStart(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (IsFrameStart(s[i])) return i;
  }
  return s.size();
}

FrameEvent Dropped(FrameEvent::Kind kind, std::string_view bytes) {
  FrameEvent event;
  event.kind = kind;
  event.bytes = std::string(bytes);
  return event;
}

}  // namespace

std::vector<FrameEvent> RangeFrameCutter::Add(std::string_view chunk) {
  std::string stream = std::move(pending_);
  pending_.clear();
  stream.append(chunk);
  const std::string_view s = stream;

  std::vector<FrameEvent> events;
  size_t at = 0;
  while (at < s.size()) {
    const size_t start = NextStart(s, at);
    if (start > at) events.push_back(Dropped(FrameEvent::Kind::BeforeFrame, s.substr(at, start - at)));
    at = start;
    if (s.size() - at < kFrameBytes) break;  // the frame's end is still on the line

    const std::string_view frame = s.substr(at, kFrameBytes);
    if (frame[4] != '\r' && IsDigit(frame[1]) && IsDigit(frame[2]) && IsDigit(frame[3]) && IsDigit(frame[4])) {
      // Four digits so far: a four-digit sensor's frame, or a damaged one
      // that its sixth byte tells apart.
      if (s.size() - at < kFourDigitFrameBytes) break;
      if (s[at + kFrameBytes] == '\r') {
        events.push_back(Dropped(FrameEvent::Kind::FourDigits, s.substr(at, kFourDigitFrameBytes)));
        at += kFourDigitFrameBytes;
        continue;
      }
    }
    if (frame[4] != '\r') {
      // A byte was lost or gained: this "R" opens no frame. Everything up to
      // the next "R" goes with it, so the sync starts over there.
      const size_t next = NextStart(s, at + 1);
      events.push_back(Dropped(FrameEvent::Kind::NotClosed, s.substr(at, next - at)));
      at = next;
      continue;
    }
    if (!IsDigit(frame[1]) || !IsDigit(frame[2]) || !IsDigit(frame[3])) {
      events.push_back(Dropped(FrameEvent::Kind::NotDigits, frame));
    } else {
      FrameEvent reading;
      reading.range = (frame[1] - '0') * 100 + (frame[2] - '0') * 10 + (frame[3] - '0');
      events.push_back(reading);
    }
    at += kFrameBytes;
  }
  pending_ = std::string(s.substr(at));
  return events;
}

}  // namespace rangefinder
