// What the multimeter driver states about its start-up and main loop.
#pragma once

#include "drivers/common/startup_options.h"

namespace meterline {

framework::StartupOptions StartupOptions();

}  // namespace meterline
