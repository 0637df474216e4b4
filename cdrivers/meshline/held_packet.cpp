/*
 * Keeps a copy of one host command and lets it be answered once, going from held, perhaps through
 * let go, to answered; Hold starts over from whichever state it finds.
 */
#include "cdrivers/meshline/held_packet.h"

#include <algorithm>

namespace zw {

void cHeldPacket::Hold(const HostPacket& packet, std::uint8_t callbackId, Clock::time_point now) {
  // Clears what an earlier, longer packet left behind.
  UMresponse_.fill(0);
  const auto bytes = packet.Data(0, packet[kHostLength]);
  length_ = std::min(bytes.size(), kSize);
  std::copy_n(bytes.begin(), length_, UMresponse_.begin());
  expectRID_ = callbackId;
  startTime_ = now;
  state_ = State::kHeld;
}

void cHeldPacket::LetGo() {
  if (state_ == State::kHeld) state_ = State::kLetGo;
}

long long cHeldPacket::AgeSeconds(Clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::seconds>(now - startTime_).count();
}

cHeldPacket::Answer cHeldPacket::Respond(std::uint8_t callbackId, std::uint8_t code) {
  Answer answer;
  // A wrong callback id is only reported in idMatched; an unanswered packet is answered all the
  // same.
  answer.idMatched = callbackId == expectRID_;
  if (state_ != State::kHeld && state_ != State::kLetGo) return answer;
  UMresponse_[kHostCode] = code;
  UMresponse_[kHostHouse] = UMresponse_[kHostUnit];
  state_ = State::kAnswered;
  answer.packet = std::span<const std::uint8_t>(UMresponse_.data(), length_);
  return answer;
}

}  // namespace zw
