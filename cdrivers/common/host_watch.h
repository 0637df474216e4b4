// The host link watched during every device wait of a C driver.
//
// A driver that waits for its device (an acknowledgement, an echo, room to
// write, a retransmission pause, a ping's answer) still belongs to the
// host. Every such wait goes through WaitOnDevice (or PauseWatchingHost,
// LookAtDevice), which waits on the device descriptor and the host socket
// together. What the host sent meanwhile is read without blocking into the
// host inbox, one whole packet at a time:
//
//   - a quit (a CCM "Q" that the profile's shared letters answer) ends the
//     driver at once through the shared handling, wherever it stands: read
//     before the wait, in the same read as the command that started it, or
//     behind commands still held. The held commands are dropped without an
//     answer: none of them was carried out.
//   - the host's loss (end of stream, failed read) ends the driver at once
//     with the profile's end for it.
//   - a length byte the driver refuses: what the host has sent by now is
//     dropped without waiting for more, the profile's too-long text is
//     logged and the driver ends with status 0; also when it is met in the
//     look behind a full inbox, ahead of the commands still to be served.
//   - a packet whose rest does not come within the profile's
//     incompleteHostPacketEndsAfter logs "UM PACKET INCOMPLETE" and ends
//     the driver with status 0.
//   - every other packet (a ping among them: the shared handling answers a
//     ping by being alive, so it ends nothing) is held, in the host's order,
//     and the skeleton's loop serves the held packets after the wait, one a
//     turn, before it reads the host again.
//
// The inbox is bounded: once it holds kMostHeldPackets, the host is no
// longer read (TCP then holds the host back); no packet read is ever
// dropped. A quit, the host's loss or a refused length byte still ends the
// driver while it is full: whenever the inbox is full and the socket holds
// bytes not yet looked at, all the socket holds is looked at, without being
// taken (a wait wakes for that at least every kFullInboxLook). Bytes looked
// at once are not parsed again, so a long queue costs one pass, not one per
// packet served.
// A quit still in the host's own send queue, beyond what the socket takes,
// is out of reach until the driver has read its way to it.
//
// A wait still ends at its own deadline whatever the device or the host
// sends: WaitOnDevice answers kTimedOut once the deadline has passed even
// when the device has bytes ready, so a device that never stops talking
// cannot hold a wait open.
//
// One host link for every C driver: the skeleton's loop reads the host
// through the same inbox, so packets read in a wait and packets read by
// the loop keep one order.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/host_packet_assembler.h"

// How a device wait ended.
enum class DeviceWaitEnd {
  kReady,     // the device shows one of the events asked for (see revents)
  kTimedOut,  // the deadline passed
  kFailed,    // poll(2) failed (errno holds why)
};

struct DeviceWait {
  DeviceWaitEnd end = DeviceWaitEnd::kTimedOut;
  // What poll(2) reported for the device when it is ready (POLLIN, POLLOUT,
  // POLLHUP, POLLERR...).
  short revents = 0;
};

// Waits until the device descriptor `fd` shows one of `events` (POLLIN
// and/or POLLOUT) or `deadline` passes, watching the host meanwhile (see
// above). Once the deadline has passed the wait answers kTimedOut, even
// when the device has something ready (a wait of 0 is no look: use
// LookAtDevice). A negative `fd` is not waited on: the call is a pause that
// watches the host.
DeviceWait WaitOnDevice(int fd, short events, std::chrono::steady_clock::time_point deadline);
DeviceWait WaitOnDevice(int fd, short events, std::chrono::milliseconds timeout);

// Looks at the device and the host once, without waiting: kReady or
// kTimedOut (nothing ready).
DeviceWait LookAtDevice(int fd, short events);

// A pause of the device protocol (a retransmission pause, the quiet time
// after a command) during which the host is watched.
void PauseWatchingHost(std::chrono::milliseconds pause);

// Host packets read but not yet served, oldest first, and the reading of
// the host stream into them.
class HostInbox {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMostHeldPackets = 256;
  static constexpr std::chrono::milliseconds kFullInboxLook{100};
  // Dropping what a host sent after a refused length byte stops after this
  // long even when the host keeps sending.
  static constexpr std::chrono::milliseconds kLongestDrop{500};

  HostInbox(std::size_t longestPacket, std::size_t mostHeld = kMostHeldPackets)
      : assembler_(longestPacket), mostHeld_(mostHeld), ahead_(longestPacket) {}

  // Reads what `fd` holds now, without waiting, while there is room: whole
  // packets are held; a quit, the end or failure of the stream, a refused
  // length byte end the driver (see the top of this file).
  void ReadAvailable(int fd);
  // What the inbox does when time passes: a packet left incomplete past
  // the profile's limit ends the driver; while the inbox is full, the
  // unread stream is looked at for a quit or the host's loss.
  void OnTime(int fd);

  // The host socket is to be waited on for reading.
  bool HasRoom() const { return held_.size() < mostHeld_; }
  bool HasPacket() const { return !held_.empty(); }
  std::size_t HeldCount() const { return held_.size(); }
  // The oldest held packet, taken out.
  HostPacket Take();
  // When a wait must wake up for the inbox's sake (see OnTime); empty when
  // it need not.
  std::optional<Clock::time_point> WakeUp() const;

 private:
  void Hold(const HostPacket& packet);
  // Looks at what the socket holds beyond what was looked at before,
  // without taking it.
  void LookForQuit(int fd);

  HostPacketAssembler assembler_;
  std::size_t mostHeld_;
  std::deque<HostPacket> held_;
  std::optional<Clock::time_point> partialSince_;
  // Follows the unread stream as far as it was looked at: nothing up to
  // there is a quit. Behind `assembler_` once the inbox has read past it.
  HostPacketAssembler ahead_;
  std::vector<std::uint8_t> unread_;
};

// The running driver's inbox, made for the active profile on first use.
HostInbox& TheHostInbox();
// Puts a new, empty inbox in place for the active profile (tests, which
// change profiles within one process).
void ResetHostInbox();

// A whole packet is a quit the shared handling answers.
bool IsHostQuit(const HostPacket& packet);
// The lines every host packet gets when it is served: "Message from the
// UM" where the profile asks for it, then its hex dump.
void LogHostPacket(const HostPacket& packet);
