// Everything the CM15 driver writes to its interface for the host:
// powerline commands with their acknowledgements and retries, radio and
// camera-mount commands, raw data, the clearing of the interface's memory
// and the clock answer.
#pragma once

#include <cstdint>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/powerusb/cm15_port.h"

// Send results echoed to the host in byte 7.
inline constexpr int kSendDone = 0;
inline constexpr int kSendBadFunction = 3;
inline constexpr int kSendBadAddress = 4;
inline constexpr int kSendWriteFailed = 4;
inline constexpr int kSendNoAck = -127;

// A powerline command: address stage, then function stage, each with up to
// five attempts.
int CM15Send(iCM15Port& port, HostPacket& packet);
// An X10 radio command (flag 0x08): one frame, one acknowledgement wait.
int normWireless(iCM15Port& port, HostPacket& packet);
// A camera-mount command (header "N"): the frame as many times as the level
// byte says, without acknowledgements.
int NinjaSend(iCM15Port& port, HostPacket& packet);
// CCM "R": clears the interface's memory by its firmware letter ("a", "b",
// or 0 when no status report came yet).
void ClearInterface(iCM15Port& port, char firmware);
// CCM "X": the packet's hexadecimal characters (count in byte 9, from byte
// 10 on) written as bytes.
void SendRaw(iCM15Port& port, const HostPacket& packet);
// The answer to the interface's clock request.
void SetClock(iCM15Port& port);
