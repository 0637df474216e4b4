/*
 * Builds the thermostat's serial and network port settings on the first call of PortRow and hands
 * out that same read-only object afterwards.
 */
#include "drivers/thermoline/rows.h"

namespace thermoline {
namespace {

ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "thermoline";
  p.serial.failurePrefix = "qTherm: ";
  p.serial.rateIndex = 8;  // 9600 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = true;
  p.network.name = "qTherm";
  p.network.openWaitTicks = 600;
  p.network.connectionEventLine = "qTherm Device connection event. ";
  p.network.openLineLevel = 2;
  p.network.failureLevel = 4;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  // A local static is built once, and the returned reference stays valid until the program ends.
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace thermoline
