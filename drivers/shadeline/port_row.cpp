/*
 * Supplies the port settings for both the serial and the network transport.
 */
#include "drivers/shadeline/rows.h"

namespace shadeline {
namespace {

ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "shadeline";
  p.serial.failurePrefix = "somfy: ";
  p.serial.rateIndex = 8;  // 9600 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = true;
  p.network.name = "somfy";
  p.network.openWaitTicks = 600;
  p.network.connectionEventLine = "somfy Device connection event. ";
  p.network.openLineLevel.reset();  // the driver's ready line says it
  p.network.failureLevel = 2;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  // Built on the first call and kept until the program ends, so the pointer the driver description
  // takes to it stays valid.
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace shadeline
