// Rows of the radio receiver programs that only report (see driver_rows.h
// for what a row holds).
#pragma once

#include "bench/driver_rows.h"

namespace bench {

// The bit-count framed receiver: X10 radio codes for every house, unit and
// on/off in turn, with the driver out of its stealth mode.
DriverRow RfreceiverRow();

}  // namespace bench
