// The start-up flush of a Z-Wave controller: whatever it queued before the
// driver came (answers to an earlier driver, a half-sent frame) is read and
// dropped, so that the driver's first request finds the line quiet.
#pragma once

#include <chrono>
#include <cstddef>

// Waits up to `wait` for the controller on `fd`; what it has then (up to
// `most` bytes, in one read) is dropped. Nothing is written. Each outcome
// leaves a debug line: the wait failed, nothing came, or the stream ended
// (a read of nothing, or a failed read: a serial adapter that went away).
// A wait or read cut short by a signal is tried again. The host is watched
// during the wait (host_watch.h): a quit or the host's loss ends the
// driver there.
void ZWInit(int fd, std::chrono::milliseconds wait, std::size_t most);
