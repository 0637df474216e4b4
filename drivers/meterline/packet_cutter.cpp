#include "drivers/meterline/packet_cutter.h"

#include "drivers/meterline/display_packet.h"

namespace meterline {

MeterPacketCutter::Cut MeterPacketCutter::Add(std::string_view bytes) {
  Cut cut;
  for (char byte : bytes) Push(byte, cut);
  return cut;
}

void MeterPacketCutter::Push(char byte, Cut& cut) {
  // The fixed cut runs all the time so that, once it is needed, it stands
  // where cutting from the start of the stream would stand.
  fixed_ += byte;
  const bool fixed_complete = fixed_.size() == kDisplayPacketBytes;
  std::string fixed_packet;
  if (fixed_complete) fixed_packet.swap(fixed_);

  window_ += byte;
  bool window_accepted = false;
  if (window_.size() == kDisplayPacketBytes) {
    if (LooksLikeMeterPacket(window_)) {
      window_accepted = true;
    } else {
      window_.erase(0, 1);
      ++dropped_in_run_;
      checked_in_row_ = 0;
      if (checking_ && !in_burst_) cut.events.push_back(Event::LostBoundary);
      in_burst_ = true;
    }
  }

  if (checking_) {
    if (window_accepted) {
      cut.packets.push_back(window_);
      window_.clear();
      in_burst_ = false;
      dropped_in_run_ = 0;
      ++checked_in_row_;
    } else if (dropped_in_run_ >= kFallbackPackets * kDisplayPacketBytes) {
      checking_ = false;
      checked_in_row_ = 0;
      cut.events.push_back(Event::FellBack);
    }
    return;
  }

  // Falling back: the fixed cut's packets go out; the checked window only
  // watches for packets that check again.
  if (fixed_complete) cut.packets.push_back(fixed_packet);
  if (!window_accepted) return;
  std::string checked_packet;
  checked_packet.swap(window_);
  dropped_in_run_ = 0;
  in_burst_ = false;
  if (++checked_in_row_ < kFallbackPackets) return;
  checking_ = true;
  cut.events.push_back(Event::CheckingAgain);
  // Two 9-byte cuts that end on the same byte are the same packet: it went
  // out already. Otherwise the fixed cut was out of step and this packet is
  // the first one of the checked cut.
  if (!fixed_complete) cut.packets.push_back(checked_packet);
}

}  // namespace meterline
