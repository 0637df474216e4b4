#include "drivers/tagreader/rows.h"

namespace tagreader {
namespace {

// The serial values are the ones the reader's set-up leaves alone; the rate
// here is the one an unrecognised reader type keeps, the two known types
// choose theirs (reader_type.h).
ports::PortProfile Make() {
  ports::PortProfile p;
  p.program = "tagreader";
  p.serial.failurePrefix = "RFID: ";
  p.serial.rateIndex = 8;  // 9600 baud
  p.serial.dataBits = 8;
  p.serial.parity = rt::Parity::None;
  p.serial.stopBits = 1;
  p.serial.assertsDtr = false;
  // Standard output, not the host.
  p.serial.openedLine = "RFID opened port!\r";
  p.network.name = "RFID";
  p.network.openWaitTicks = 5400;  // 90 s
  p.network.connectionEventLine = "RFID Device connection event. ";
  p.network.openLineLevel.reset();
  p.network.failureLevel = 2;
  // What the reader sends first is left over from before the connection.
  p.network.dropsLongFirstChunk = true;
  return p;
}

}  // namespace

const ports::PortProfile& PortRow() {
  static const ports::PortProfile row = Make();
  return row;
}

}  // namespace tagreader
