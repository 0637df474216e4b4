#include "drivers/meterline/packet_cutter.h"

#include <utility>

#include "drivers/meterline/display_packet.h"

namespace meterline {

MeterPacketCutter::Cut MeterPacketCutter::Add(std::string_view bytes) {
  Cut cut;
  for (char byte : bytes) Push(byte, cut);
  return cut;
}

void MeterPacketCutter::Push(char byte, Cut& cut) {
  // The plain cut runs until the first lock so that, once it is needed, it
  // stands where cutting from the start of the stream would stand.
  std::string fixed_packet;
  if (!ever_locked_) {
    fixed_ += byte;
    if (fixed_.size() == kDisplayPacketBytes) fixed_packet.swap(fixed_);
  }
  if (mode_ == Mode::Plain && !fixed_packet.empty()) cut.packets.push_back(fixed_packet);

  window_ += byte;
  if (window_.size() < kDisplayPacketBytes) return;
  if (!LooksLikeMeterPacket(window_)) {
    DropFirstByte(cut);
    return;
  }
  std::string packet;
  packet.swap(window_);

  switch (mode_) {
    case Mode::Locked:
      cut.packets.push_back(std::move(packet));
      return;
    case Mode::Searching:
      if (held_.empty()) {
        held_ = std::move(packet);
        return;
      }
      cut.packets.push_back(std::move(held_));
      cut.packets.push_back(std::move(packet));
      held_.clear();
      Lock();
      return;
    case Mode::Plain:
      if (++checked_in_row_ < kFallbackPackets) return;
      cut.events.push_back(Event::CheckingAgain);
      Lock();
      // Two 9-byte cuts that end on the same byte are the same packet: it
      // went out already. Otherwise the plain cut was out of step and this
      // packet is the first one of the checked cut.
      if (fixed_packet.empty()) cut.packets.push_back(std::move(packet));
      return;
  }
}

void MeterPacketCutter::DropFirstByte(Cut& cut) {
  window_.erase(0, 1);
  // A window that checked on its own was no boundary after all.
  held_.clear();
  checked_in_row_ = 0;
  ++dropped_in_run_;
  if (mode_ == Mode::Locked) mode_ = Mode::Searching;
  if (mode_ == Mode::Plain) return;
  if (!in_burst_) cut.events.push_back(Event::LostBoundary);
  in_burst_ = true;
  if (!ever_locked_ && dropped_in_run_ >= kFallbackPackets * kDisplayPacketBytes) {
    mode_ = Mode::Plain;
    cut.events.push_back(Event::FellBack);
  }
}

void MeterPacketCutter::Lock() {
  mode_ = Mode::Locked;
  ever_locked_ = true;
  fixed_.clear();
  in_burst_ = false;
  dropped_in_run_ = 0;
  checked_in_row_ = 0;
}

}  // namespace meterline
