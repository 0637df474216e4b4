// The TCP side of a C driver: connecting (to the host, or to a device that
// is reached over TCP), writing to the host and cutting host packets off the
// host stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "cdrivers/common/host_packet.h"
#include "runtime/unique_fd.h"

enum class ConnectError { kNone, kSocket, kResolve, kConnect };

struct ConnectResult {
  rt::UniqueFd fd;
  ConnectError error = ConnectError::kNone;
};

// How long a connect may take before it fails. A peer whose accept queue is
// full drops the handshake without refusing it, and the kernel would go on
// retrying for over two minutes while nothing else is served.
inline constexpr std::chrono::seconds kConnectTimeout{15};

// An IPv4 TCP connection to `host` (a name or dotted address) on `port`
// (decimal text). A port that is not a number from 1 to 65535, a refusal
// and a handshake not done within `timeout` fail as connect failures. The
// connection is blocking once made; small writes go out at once (no Nagle
// delay).
ConnectResult ConnectTcp(const char* host, const char* port,
                         std::chrono::milliseconds timeout = kConnectTimeout);

// Writes the bytes to PCT.hostFd. A host that went away raises no signal;
// the loss shows on the next read. Answers whether everything was written.
bool WriteToHost(const void* bytes, std::size_t count);

enum class HostRead {
  kPacket,      // a whole packet is in the buffer
  kClosed,      // the host closed the link
  kFailed,      // a read failed (the error is in errno)
  kBadLength,   // the length byte is too short or above the longest packet
  kPartial,     // some bytes of a packet are in, the rest is still to come
};

// Reads and drops what the host has sent by now, without waiting for more
// (a host that sends nothing further is not waited for); stops after
// `longest` even when the host keeps sending.
void DrainHostStream(int fd, std::chrono::milliseconds longest);
