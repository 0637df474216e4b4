// The driver object of the vehicle-detector driver and the receiver of its
// access-point port: it cuts the received bytes into frames, decodes them
// and sends the detectors' reports and log lines to the host. The access
// point takes no commands: every unit command from the host is refused.
#pragma once

#include <string>

#include "drivers/detectorlink/frame_cutter.h"
#include "drivers/detectorlink/frame_decoder.h"
#include "hostlink/quillard_command.h"
#include "ports/abstract_port.h"

class cRosim : public iAbstractPortReceiver {
 public:
  // --- from the access-point port ---
  void PortDataAvailable(const std::string& data) override;
  // The port failed (the access point went away, or the port could not
  // listen): logged, and the driver ends.
  void PortError(const std::string& message, int code) override;

  // Always false: the access point takes no commands.
  bool HandleQuillardCommand(cQuillardCommand& cmd);

 private:
  void HandlePiece(const detectorlink::FrameCutter::Piece& piece);
  void ProcessRosimCommand(const std::string& frame);
  void SendReport(const detectorlink::UnitReport& report);

  detectorlink::FrameCutter cutter_;
  detectorlink::FrameDecoder decoder_;
};
