// Reading and writing non-blocking descriptors with deadlines.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

enum class ReadResult { kOpen, kEndOfStream };

// Appends everything that can be read right now. End of stream and errors
// that end the stream (a reset connection, a pty whose other side is gone)
// answer kEndOfStream.
ReadResult ReadAvailable(int fd, std::string& into);

// Writes all of `bytes`, waiting for room until the time-out. Sockets are
// written with MSG_NOSIGNAL, so a peer that went away gives false rather
// than SIGPIPE.
bool WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

bool SetNonBlocking(int fd);
// Bytes waiting to be read on `fd` (a terminal or a socket); 0 when it
// cannot be asked.
size_t BytesWaiting(int fd);
bool SetCloseOnExec(int fd);

// Sleeps through poll(2) for the given milliseconds; used where a waiting
// loop has no descriptor left to wait on.
void PollSleep(int milliseconds);

}  // namespace testsupport
