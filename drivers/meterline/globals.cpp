/*
 * Defines the decoder pointer, null until start-up, and the report threshold.
 */
#include "drivers/meterline/globals.h"

#include "drivers/meterline/meter_root.h"

namespace Globals {

std::unique_ptr<cMeterRoot> gMeterRoot;
double gSignificantChange = 0;

}  // namespace Globals
