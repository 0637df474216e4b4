// Packets from the controller driver to the host.
#pragma once

#include <string>
#include <vector>
#include <utility>

#include "hostlink/quillard_command.h"

namespace vera {

// Sends the packet through the host socket at once. Throws
// std::runtime_error when there is no host socket, so the caller's error
// handling reports it.
void SendToHost(cQuillardCommand& packet);

// Builds a key/value packet with the entries in the given order and sends it.
void SendKeys(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace vera
