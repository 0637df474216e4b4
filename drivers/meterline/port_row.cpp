#include "drivers/meterline/rows.h"

namespace meterline {
namespace {

ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "meterline";
  p.serial.failurePrefix = "Multimeter: ";
  p.serial.rateIndex = 6;  // 4800 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = true;
  p.serial.flushReport = ports::FlushReport::Bytes;
  p.network.name = "Multimeter";
  // A meter on a serial-to-network bridge may take long to answer.
  p.network.openWaitTicks = 5400;  // 90 s
  p.network.logsOpenDebugLines = false;
  p.network.connectionEventLine.reset();  // the connection event is not reacted to
  p.network.openLineLevel.reset();        // a successful open is not logged
  p.network.failureLevel = 2;
  p.network.flushReport = ports::FlushReport::Nothing;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace meterline
