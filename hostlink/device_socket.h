// The driver's one TCP connection to the host: greeting, cutting the host's
// byte stream into packets for the dispatcher, and writing packets and log
// lines. A socket error ends the driver; nothing reconnects.
#pragma once

#include <string>

#include "hostlink/quillard_command.h"
#include "runtime/tcp_socket.h"

class cQuillardDeviceSocket : public rt::TcpSocket {
 public:
  // Most text bytes one log packet carries when long texts are cut into
  // pieces.
  static constexpr size_t kLogPieceBytes = 240;

  // The connection id the host gave on the command line.
  std::string ConnectionID;

  // Writes the packet's wire form.
  void SendCommand(cQuillardCommand& command);
  // Writes the text as log packet(s) at `level`.
  void SendLog(const std::string& text, int level);

  // Takes bytes as they came from the host: appends them to the buffer and
  // dispatches every packet that is complete. The data event feeds it; it is
  // public so that the framing can be driven without a connection.
  void ReceiveBytes(const std::string& bytes);

  // Bytes received and not yet cut into packets.
  const std::string& PendingBytes() const { return Buffer; }

 protected:
  void Event_Connected() override;
  void Event_Error(int code) override;
  void Event_DataAvailable() override;

 private:
  // Cuts every complete packet off Buffer and dispatches it.
  void CutPackets();
  // One key/value packet at the head of Buffer; false when framing stops.
  bool CutKeyValuePacket();
  // One common packet at the head of Buffer; false when framing stops.
  bool CutCommonPacket();

  std::string Buffer;
};
