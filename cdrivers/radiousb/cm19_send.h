// Everything the CM19 driver writes to its transceiver for the host: X10
// radio commands, camera-mount commands, raw data and the clearing of its
// memory. In monitor mode nothing is written, no acknowledgement is awaited
// and every write counts as done.
#pragma once

#include <span>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/radiousb/cm19_port.h"

// A frame written unless the driver is in monitor mode: 0 (also in monitor
// mode), or the port's failure status.
int WriteCM19(iCM19Port& port, std::span<const std::uint8_t> bytes);

// An X10 radio command: 0, 3 for a bad function character, 4 for a bad
// address character or a frame that could not be written. Functions the
// radio protocol does not carry (above BRIGHT) send nothing and answer 0.
int CM19Send(iCM19Port& port, HostPacket& packet);
// A camera-mount command (header "N"): the frame as many times as the
// level byte says (at least once), each awaiting its acknowledgement. 0, or
// 4 for a bad house character or a frame that could not be written.
int NinjaSend(iCM19Port& port, HostPacket& packet);
// CCM "R": clears the transceiver's memory.
void ClearInterface(iCM19Port& port);
// CCM "X": the packet's hexadecimal characters (count in the low four bits
// of byte 9, from byte 10 on) written as bytes.
void SendRaw(iCM19Port& port, const HostPacket& packet);
