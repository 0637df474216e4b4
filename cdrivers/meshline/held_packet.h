// A host command sent to a node is not echoed at once: the packet is held
// until the node's transmission callback (or a time-out) gives its outcome,
// and then goes back to the host with the outcome in byte 7 and the node in
// byte 9.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cdrivers/common/host_packet.h"

namespace zw {

class cHeldPacket {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kSize = 64;

  enum class State {
    kNone,      // nothing held yet
    kHeld,      // waiting for the node's outcome; the host waits too
    kLetGo,     // the host reads on, but the outcome still answers it
    kAnswered,  // the host has its answer
  };

  void Hold(const HostPacket& packet, std::uint8_t callbackId, Clock::time_point now);
  // The host is no longer kept waiting for the packet (it moved on, or the
  // node's own level went to the host in a report). The packet is still
  // answered once, by its node's outcome or its time-out.
  void LetGo();

  // The host waits for this packet's answer before it is read again.
  bool Waiting() const { return state_ == State::kHeld; }
  // The packet has not been answered yet (held or let go).
  bool Unanswered() const { return state_ == State::kHeld || state_ == State::kLetGo; }
  std::uint8_t ExpectedId() const { return expectRID_; }
  // The node the packet is for.
  std::uint8_t Node() const { return UMresponse_[kHostUnit]; }
  // Whole seconds since the packet was held.
  long long AgeSeconds(Clock::time_point now) const;

  struct Answer {
    bool idMatched = false;
    // The packet to write to the host; empty when it has been answered
    // already or nothing was ever held.
    std::span<const std::uint8_t> packet;
  };
  // Writes `code` into byte 7 and the node into byte 9 and gives the packet
  // to send. A packet is answered once at most.
  Answer Respond(std::uint8_t callbackId, std::uint8_t code);

  // The packet as last held (or answered).
  const std::array<std::uint8_t, kSize>& Bytes() const { return UMresponse_; }

 private:
  std::array<std::uint8_t, kSize> UMresponse_{};
  std::size_t length_ = 0;
  std::uint8_t expectRID_ = 0;
  Clock::time_point startTime_{};
  State state_ = State::kNone;
};

}  // namespace zw
