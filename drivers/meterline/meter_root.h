// The meter's driver object: the device port's receiver. It cuts the byte
// stream into display packets and reports the value and the unit of
// measure to the host as unit "A1".
#pragma once

#include <string>

#include "drivers/meterline/display_reports.h"
#include "drivers/meterline/packet_cutter.h"
#include "ports/abstract_port.h"

class cMeterRoot : public iAbstractPortReceiver {
 public:
  // The host unit the meter's reports name.
  static constexpr const char* kUnitAddress = "A1";

  void PortDataAvailable(const std::string& data) override;
  // The meter's link failed (hung up, peer closed): logged, and the driver
  // ends, as every reading after it would be lost.
  void PortError(const std::string& message, int code) override;

  // Decodes one packet and sends the reports that are due.
  void ProcessRawMeterPacket(const std::string& packet);

  // Closes the device port and drops this receiver (the host's quit).
  void Close();

 private:
  void LogCutterEvent(meterline::MeterPacketCutter::Event event);

  meterline::MeterPacketCutter cutter_;
  meterline::DisplayReports reports_;
};
