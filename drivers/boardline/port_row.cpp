#include "drivers/boardline/rows.h"

namespace boardline {
namespace {

ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "boardline";
  p.serial.failurePrefix = "arduino: ";
  p.serial.rateIndex = 8;  // 9600 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = true;
  p.network.name = "arduino";
  p.network.openWaitTicks = 600;
  p.network.connectionEventLine = "arduino Device connection event. ";
  p.network.openLineLevel = 2;
  // A board that cannot be reached over TCP ends the driver, so its line is
  // an error like the serial ones.
  p.network.failureLevel = 4;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace boardline
