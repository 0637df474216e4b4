// Opening and waiting for the host connection, and the module's log
// helpers. Driver code reaches the host only through QuillardSocket.
#pragma once

#include <memory>
#include <string>

#include "hostlink/device_socket.h"
#include "runtime/blocking_transfer.h"

namespace QuillardSupport {

// The driver's one host socket; empty until OpenQuillardConnection.
extern std::unique_ptr<cQuillardDeviceSocket> QuillardSocket;

// Makes the host socket and starts connecting. An empty address means
// 127.0.0.1, port 0 means 20300.
void OpenQuillardConnection(const std::string& address, int port, const std::string& connectionID);

// Runs the event loop in 10 ms slices until the host socket is connected or
// `seconds` have passed; answers whether it is connected. Host packets that
// arrive meanwhile are dispatched at once.
bool WaitForQuillardConnection(int seconds);

// True when the host socket exists and is connected.
bool IsConnected();

// Lets the host socket send and receive now, `times` times.
void PollHost(int times = 1);

// What a blocking device request watches while it waits: the host socket,
// whose bytes are taken in without being dispatched (a lost link is
// noticed), the packets that wait in its buffer, whether read before the
// wait or during it (a quit or ping among them is obeyed), and the driver's
// end, which ends the request at once.
rt::BlockingWatch HostWatchWhileBlocked();

// The ways to the host's log. Every program's own "writelog" is one of these
// (or its own mix of them) in its folder.

// A log packet at `level` (cut as the row says); nothing while there is no
// host socket.
void LogToHost(const std::string& text, int level);

// The same, then polls the host socket three times so that it leaves now.
void LogToHostNow(const std::string& text, int level);

// The text in pieces of 240 characters, each a log packet at `level`
// followed by three polls of the host socket, so that a long text leaves
// piece by piece while it is sent.
void LogInPiecesNow(const std::string& text, int level);

// The key/value log line ("WrtL") when the host link is up; the text alone on
// standard output while it is not.
void SendKeyValueLogLine(const std::string& text, int level);

// Logs a line of the host link itself, by the running program's route: the
// key/value log line or a log packet.
void LogHostLinkLine(const std::string& text, int level);

}  // namespace QuillardSupport
