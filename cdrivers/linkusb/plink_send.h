// Everything the PowerLinc driver writes to its interface for the host:
// X10 addresses, commands and extended codes, raw reports and the pings.
// In monitor mode nothing is written and every command counts as done.
#pragma once

#include "cdrivers/common/host_packet.h"
#include "cdrivers/linkusb/plink_port.h"

// Results echoed to the host in byte 7.
inline constexpr int kPlinkDone = 0;
inline constexpr int kPlinkBadFunction = 3;
inline constexpr int kPlinkBadAddress = 4;

// Count-down of silent periods before the interface is reported as mute.
inline constexpr short kPlinkPingCountStart = 5;

// One host packet: 0, kPlinkBadFunction, kPlinkBadAddress (also for an
// empty address), or the failed write's status.
int PlinkSend(iPlinkPort& port, HostPacket& packet);
// CCM "X": the packet's bytes (count in the low four bits of byte 9, from
// byte 10 on) written as one report.
void PlinkSendRaw(iPlinkPort& port, const HostPacket& packet);
// A silent period: the interface is asked for its status, or reported as
// not responding once the count-down ran out.
void PlinkPing(iPlinkPort& port);
// Writes one report, dumped first in debug mode.
int WritePowerLinc(iPlinkPort& port, const PlinkReport& report);
