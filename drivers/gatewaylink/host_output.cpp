/*
 * Sends packets through the host link's socket; SendKeys goes by way of SendToHost, so a missing
 * socket throws from either one.
 */
#include "drivers/gatewaylink/host_output.h"

#include <stdexcept>

#include "hostlink/quillard_support.h"

namespace vera {

void SendToHost(cQuillardCommand& packet) {
  if (!QuillardSupport::QuillardSocket) throw std::runtime_error("no host socket to send a packet to");
  QuillardSupport::QuillardSocket->SendCommand(packet);
}

void SendKeys(const std::vector<std::pair<std::string, std::string>>& entries) {
  cQuillardCommand packet;
  for (const auto& [key, value] : entries) packet.SetMulti(key, value);
  SendToHost(packet);
}

}  // namespace vera
