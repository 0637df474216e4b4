#include "drivers/rangefinder/rows.h"

namespace rangefinder {
namespace {

ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "rangefinder";
  p.serial.failurePrefix = "MaxSonar: ";
  p.serial.rateIndex = 8;  // 9600 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = false;
  p.network.name = "MaxSonar";
  p.network.openWaitTicks = 5400;  // 90 s
  p.network.connectionEventLine = "MaxSonar IP Device connection event. ";
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  // What the sensor held from before (a first chunk longer than one frame).
  p.network.dropsLongFirstChunk = true;
  p.network.logsAddressLines = true;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace rangefinder
