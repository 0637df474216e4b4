#include "drivers/detectorlink/rows.h"

namespace detectorlink {
namespace {

// The access point on a serial line, or connecting to the driver's own TCP
// port.
ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "detectorlink";
  p.serial.failurePrefix = "Rosim: ";
  p.serial.rateIndex = 12;  // 38400 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = true;
  // The driver never connects out to the access point; the network row only
  // names the driver in the shared port's lines.
  p.network.name = "Rosim";
  p.listener.waitingLine = "Waiting for WAP on port ";
  p.listener.connectedLine = "Connection from Rosim WAP";
  p.listener.replacedLine = "Rosim: the WAP connected again from ";
  p.listener.flushReport = ports::FlushReport::ByteCount;
  p.listener.name = "Rosim";
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace detectorlink
