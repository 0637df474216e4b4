/*
 * Gathers one packet at a time: ReadFrom asks the stream for no more than Wanted() bytes and hands
 * them to Add, which completes the header first and then the announced length.
 */
#include "cdrivers/common/host_packet_assembler.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::size_t HostPacketAssembler::Wanted() const {
  // A whole packet counts as nothing held, so the next one needs its full 2-byte header.
  if (whole_ || have_ < kHostPacketHeaderSize) return kHostPacketHeaderSize - (whole_ ? 0 : have_);
  return packet_.bytes[kHostLength] - have_;
}

HostRead HostPacketAssembler::Add(const std::uint8_t* bytes, std::size_t count, std::size_t& taken) {
  if (whole_) {
    // The previous packet was handed on: this is the start of the next.
    packet_.Clear();
    have_ = 0;
    whole_ = false;
  }
  // A caller with more bytes than this must call again with the rest, starting at `taken`.
  taken = std::min(count, Wanted());
  std::copy_n(bytes, taken, packet_.bytes.data() + have_);
  have_ += taken;
  consumed_ += taken;
  packet_.length = have_;
  if (have_ < kHostPacketHeaderSize) return HostRead::kPartial;
  if (CheckHostLength(packet_.bytes[kHostLength], longest_) != HostLengthCheck::kValid) {
    packet_.Clear();
    have_ = 0;
    return HostRead::kBadLength;
  }
  // A length byte of 2 is already whole here, with no further read.
  if (have_ < packet_.bytes[kHostLength]) return HostRead::kPartial;
  whole_ = true;
  return HostRead::kPacket;
}

HostRead HostPacketAssembler::ReadFrom(int fd) {
  std::uint8_t chunk[kHostPacketMax];
  for (;;) {
    // Wanted() is at least 1 here, since an unfinished packet lacks a byte and a whole one asks
    // for a new header; a read of 0 therefore means the end of the stream.
    const ssize_t got = read(fd, chunk, Wanted());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HostRead::kFailed;
    if (got == 0) return HostRead::kClosed;
    std::size_t taken = 0;
    const HostRead outcome = Add(chunk, static_cast<std::size_t>(got), taken);
    if (outcome != HostRead::kPartial) return outcome;
    // Only what is there now: a packet still in pieces waits for a later turn.
    pollfd waiter{fd, POLLIN, 0};
    if (poll(&waiter, 1, 0) <= 0 || (waiter.revents & POLLIN) == 0) return HostRead::kPartial;
  }
}
