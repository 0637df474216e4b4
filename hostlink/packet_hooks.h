// Places where a driver could react to special packets from the host. The
// common-packet reader calls them; in this system they do nothing.
#pragma once

class cQuillardCommand;

namespace QuillardSupport {

// Signal strength of the last received packet from a "P" interface (byte 16).
// Stored for completeness; nothing reads it.
extern int gSignalStrength;

// Called with every received error ("E") packet.
void ErrorPacketReceived(const cQuillardCommand& command);

// Called with every received log ("L") packet.
void LogCommandReceived(const cQuillardCommand& command);

}  // namespace QuillardSupport
