// The choice between the two device ports that every line driver makes
// from its first command-line argument.
#pragma once

#include <memory>
#include <string>

#include "ports/abstract_port.h"

namespace ports {

// "IP", in any letter case, selects a TCP connection.
bool SelectsNetwork(const std::string& firstArgument);

// Creates (and so opens) the device port: a TCP connection to address:port
// when firstArgument selects the network, the serial port named by
// firstArgument otherwise. A port that fails to open is returned all the
// same, after it has logged why and set Globals::DoQuit.
std::unique_ptr<iAbstractPort> OpenDevicePort(const std::string& firstArgument, const std::string& address, int port);

}  // namespace ports

namespace Globals {

// The device port of drivers that have one; empty until the driver opens it.
extern std::unique_ptr<iAbstractPort> gAbstractedPort;

// Lines sent before there is a device port wait for it, costing at most
// this much (ports::WaitingLines::Cost); a line past it is refused with a
// level-4 line headed by the port row's failure prefix. The port's own
// rule applies once they are handed to it.
inline constexpr size_t kMostCostWaitingForPort = 1024 * 1024;

// Sends `bytes` to gAbstractedPort as one line. Before there is one (the
// host link comes up before the device port opens, and a TCP device is
// waited for while the host is served) the line waits and goes to the port
// InstallDevicePort installs. What the framework drivers hand the
// dispatcher as their way to the device.
void SendToDevicePort(const std::string& bytes);
// The same with the action that runs once the system has taken the whole
// line (iAbstractPort::PortSendData); it never runs for a refused line.
void SendToDevicePortThen(const std::string& bytes, iAbstractPort::SentAction onSent);

// Makes `port` gAbstractedPort and hands it, in the order they came, the
// lines that waited for a port (iAbstractPort::PortSendWaiting).
void InstallDevicePort(std::unique_ptr<iAbstractPort> port);
// Lets the lines that wait for a port go without their actions (a driver
// that ends before its port opened).
void DropLinesWaitingForPort();

}  // namespace Globals
