// A mistake in how a program was put together (a setting it must state and
// did not, a step called out of order) is not something to run on with a
// guessed value: it ends the process at once with a line that names it.
#pragma once

#include <string>

namespace rt {

// Writes "programming error: " + what to standard error and aborts.
[[noreturn]] void ProgrammingError(const std::string& what);

}  // namespace rt
