/*
 * Builds level reports and writes a held packet's answer to the host, leaving it to cHeldPacket
 * whether there is still one to write.
 */
#include "cdrivers/meshline/host_reports.h"

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"

namespace zw {

std::array<std::uint8_t, 16> BuildLevelReport(std::uint8_t node, std::uint8_t level) {
  std::uint8_t command = '4';
  if (level == 0) command = '3';
  if (level > 99) command = '2';
  return {'Z', 16, 'a', 0, 'Z', 'x', 0x80, 0, command, node, 0, level, ' ', ' ', ' ', '\r'};
}

int RespondToCommand(cHeldPacket& held, std::uint8_t callbackId, std::uint8_t code) {
  const cHeldPacket::Answer answer = held.Respond(callbackId, code);
  if (!answer.idMatched) LogDebug("Did not find matching RID for Node ACK");
  // Written even when the id did not match; empty once the packet has been answered, so nothing
  // goes out twice.
  if (!answer.packet.empty()) {
    LogDebug("Responding to UM for Node ACK/NAK");
    HexDump(answer.packet);
    WriteToHost(answer.packet.data(), answer.packet.size());
  }
  return answer.idMatched ? 0 : 255;
}

}  // namespace zw
