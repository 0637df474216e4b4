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

// Sends `bytes` to gAbstractedPort as one line; nothing before there is
// one. What the framework drivers hand the dispatcher as their way to the
// device.
void SendToDevicePort(const std::string& bytes);
// The same with the action that runs once the system has taken the whole
// line (iAbstractPort::PortSendData); it never runs without a port.
void SendToDevicePortThen(const std::string& bytes, iAbstractPort::SentAction onSent);

}  // namespace Globals
