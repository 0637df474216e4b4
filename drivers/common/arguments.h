// Reading command-line positions the way a driver's options say: a missing
// position is a run-time error or empty text.
#pragma once

#include <string>
#include <vector>

#include "drivers/common/startup_options.h"

namespace framework {

// Position `position` of `args` (0 is the program). A position the line does
// not have throws std::out_of_range, or reads as "" with ReadAsEmpty.
std::string Argument(const std::vector<std::string>& args, size_t position, MissingArguments missing);

}  // namespace framework
